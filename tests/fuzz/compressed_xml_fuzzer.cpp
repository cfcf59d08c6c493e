// Compressed XML comes from outside: whatever the bytes, the XML object must
// load, inflate and decode them without fault and within its bound, and a
// tree it compresses must come back as the same text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QuietLogger.h"
#include "foundation/CompressChilkat.h"
#include "foundation/CustomLogger.h"
#include "platform/crypto/Crypto.h"
#include "platform/xml/KitXml.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  osmi::fuzzing::quietLogger("compressed_xml_fuzzer");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The bytes as a document: zipping and unzipping changes nothing.
  osmi::platform::KitXml xml;
  if (xml.loadXml(text)) {
    const std::string loaded = xml.getXml();
    if (!xml.zipTree() || !xml.unzipTree() || xml.getXml() != loaded) {
      std::abort();
    }
  }

  // The bytes as the compressed content of a tree, and as encoded content.
  const std::string zipped = "<r>" + osmi::platform::base64Encode(data, size) + "</r>";
  osmi::CompressChilkat wrapper;
  wrapper.deCompressUnzipContent(zipped);
  wrapper.decodeXMLStr(zipped);
  wrapper.compressChilkat(text);
  return 0;
}
