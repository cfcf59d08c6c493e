/*
 * Swaps two process-wide libxml2 hooks for the life of a scope: a loader that refuses every
 * external entity, and a generic error handler that drops every message. Each constructor saves
 * the current hook before replacing it, and each destructor restores it, so nested scopes must end
 * in reverse order.
 */
#include "platform/xml/XmlSecurity.h"

#include <libxml/globals.h>
#include <libxml/xmlerror.h>

namespace osmi::platform {
namespace {

void discardMessage(void*, const char*, ...) {}

}  // namespace

xmlParserInputPtr denyExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

ScopedExternalEntityDenial::ScopedExternalEntityDenial() {
  xmlInitParser();
  previous_ = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(denyExternalEntity);
}

ScopedExternalEntityDenial::~ScopedExternalEntityDenial() { xmlSetExternalEntityLoader(previous_); }

ScopedXmlErrorSilence::ScopedXmlErrorSilence() {
  xmlInitParser();
  // Function and context are saved as a pair because the setter replaces both together.
  previous_ = xmlGenericError;
  previousContext_ = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, discardMessage);
}

ScopedXmlErrorSilence::~ScopedXmlErrorSilence() {
  xmlSetGenericErrorFunc(previousContext_, previous_);
}

}  // namespace osmi::platform
