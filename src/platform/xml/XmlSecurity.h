#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace osmi::platform {

// Options for every parse of text that comes from outside: no network, no
// DTD loading, defaulting, validation or entity substitution (those are left
// out on purpose: XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR,
// XML_PARSE_DTDVALID, XML_PARSE_HUGE), and no messages on standard error.
inline constexpr int kXmlSafeParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// While alive, libxml2 loads no external entity or DTD of any kind: its
// loader is replaced by one that refuses everything (XML_PARSE_NONET alone
// still reads file:// references). The previous loader comes back at the
// end of the scope.
class ScopedExternalEntityDenial {
 public:
  ScopedExternalEntityDenial();
  ~ScopedExternalEntityDenial();
  ScopedExternalEntityDenial(const ScopedExternalEntityDenial&) = delete;
  ScopedExternalEntityDenial& operator=(const ScopedExternalEntityDenial&) = delete;

 private:
  xmlExternalEntityLoader previous_;
};

// While alive, libxml2's messages that bypass a parse's own error handlers
// (those of its encoding layer) go nowhere instead of to standard error:
// parse errors are not reported. The previous handler comes back at the end.
class ScopedXmlErrorSilence {
 public:
  ScopedXmlErrorSilence();
  ~ScopedXmlErrorSilence();
  ScopedXmlErrorSilence(const ScopedXmlErrorSilence&) = delete;
  ScopedXmlErrorSilence& operator=(const ScopedXmlErrorSilence&) = delete;

 private:
  xmlGenericErrorFunc previous_;
  void* previousContext_;
};

// The refusing loader itself, for SAX handlers' resolveEntity slots too.
xmlParserInputPtr denyExternalEntity(const char* url, const char* id, xmlParserCtxtPtr ctxt);

}  // namespace osmi::platform
