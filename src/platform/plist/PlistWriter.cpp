/*
 * Turns a PlistValue tree into libplist nodes, encodes them as XML or binary, and can write the
 * result to disk. toNode builds the node tree, and one failure anywhere makes the whole result
 * absent. encode passes that tree to one libplist encoder and copies the malloc'ed output into a
 * string. writePlistFileAtomically chains the XML encoding to writeFileAtomically, which goes
 * through ReplacingFile.
 */
#include "platform/plist/PlistWriter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files/ReplacingFile.h"
#include "platform/plist/PlistDates.h"
#include "platform/plist/PlistHandle.h"

namespace osmi::platform {

namespace {

// depth is 0 at the root and grows by one per dictionary or array level, so any value deeper than
// kMaxPlistDepth (200) makes the call return null.
PlistHandle toNode(const PlistValue& value, std::size_t depth) {
  if (depth > kMaxPlistDepth) {
    return nullptr;
  }
  switch (value.type()) {
    case PlistValue::Type::kDictionary: {
      PlistHandle node(plist_new_dict());
      // The map is sorted and libplist keeps insertion order, so the keys
      // come out sorted, as Foundation writes them.
      for (const auto& [key, item] : *value.asDictionary()) {
        // A null child ends the whole conversion, so a single branch that nests too deeply makes
        // the entire encoding absent.
        PlistHandle child = toNode(item, depth + 1);
        if (!child) {
          return nullptr;
        }
        // release hands ownership of the child node to the dictionary node, so the handle must not
        // free it afterwards.
        plist_dict_set_item(node.get(), key.c_str(), child.release());
      }
      return node;
    }
    case PlistValue::Type::kArray: {
      PlistHandle node(plist_new_array());
      for (const PlistValue& item : *value.asArray()) {
        PlistHandle child = toNode(item, depth + 1);
        if (!child) {
          return nullptr;
        }
        plist_array_append_item(node.get(), child.release());
      }
      return node;
    }
    case PlistValue::Type::kText:
      return PlistHandle(plist_new_string(value.asText()->c_str()));
    case PlistValue::Type::kInteger: {
      // Stored as the unsigned bit pattern; the writer prints it signed.
      uint64_t bits = 0;
      // The bits are copied, not converted: -1 reaches libplist as 18446744073709551615, and the
      // writer prints it back as -1.
      std::memcpy(&bits, value.asInteger(), sizeof bits);
      return PlistHandle(plist_new_uint(bits));
    }
    case PlistValue::Type::kReal:
      return PlistHandle(plist_new_real(*value.asReal()));
    case PlistValue::Type::kBoolean:
      return PlistHandle(plist_new_bool(*value.asBool() ? 1 : 0));
    case PlistValue::Type::kDate:
      return makeDateNode(*value.asDate());
    case PlistValue::Type::kData: {
      const PlistData& data = *value.asData();
      return PlistHandle(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    }
  }
  // Reached only if type() yields a value outside the eight handled above.
  return nullptr;
}

// Both libplist encoders share one signature and hand out malloc'ed bytes.
using Encoder = void (*)(plist_t, char**, uint32_t*);

// Returns absent when toNode fails or when the encoder leaves the buffer null; otherwise the
// MallocFree holder frees the encoder's buffer after the copy.
std::optional<std::string> encode(const PlistValue& value, Encoder encoder) {
  PlistHandle node = toNode(value, 0);
  if (!node) {
    return std::nullopt;
  }
  char* raw = nullptr;
  uint32_t length = 0;
  encoder(node.get(), &raw, &length);
  std::unique_ptr<char, MallocFree> bytes(raw);
  if (!bytes) {
    return std::nullopt;
  }
  // The length comes from the encoder rather than a string scan, so binary output that contains
  // zero bytes is copied whole.
  return std::string(bytes.get(), length);
}

}  // namespace

std::optional<std::string> plistToXml(const PlistValue& value) {
  return encode(value, plist_to_xml);
}

std::optional<std::string> plistToBinary(const PlistValue& value) {
  return encode(value, plist_to_bin);
}

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
  // kKeepOld gives the temporary file the mode, owner and group of the file it replaces.
  ReplacingFile file(path, ReplacingFile::Permissions::kKeepOld);
  // The && chain stops at the first failure, so commit runs only after open and write both
  // succeed.
  return file.open() && file.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) &&
         file.commit();
}

bool writePlistFileAtomically(const std::string& path, const PlistValue& value) {
  std::optional<std::string> xml = plistToXml(value);
  // An encoding failure returns false before any file is touched.
  return xml && writeFileAtomically(path, *xml);
}

}  // namespace osmi::platform
