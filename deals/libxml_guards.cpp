/*
 * Scoped guards over two libxml2 settings that apply to the whole process: each constructor saves
 * the current external entity loader or error handlers and installs do-nothing ones, and each
 * destructor restores exactly what it saved.
 */
#include "deals/libxml_guards.h"

namespace {

xmlParserInputPtr RefuseExternalResource(const char*, const char*, xmlParserCtxtPtr) {
    // Returning no input makes every external DTD or entity load fail.
    return nullptr;
}

void IgnoreLibxmlMessage(void*, const char*, ...) {}
void IgnoreLibxmlError(void*, xmlErrorPtr) {}

}  // namespace

ExternalLoaderRefusal::ExternalLoaderRefusal() : m_previous(xmlGetExternalEntityLoader()) {
    xmlSetExternalEntityLoader(RefuseExternalResource);
}

ExternalLoaderRefusal::~ExternalLoaderRefusal() {
    xmlSetExternalEntityLoader(m_previous);
}

LibxmlMessagesSilenced::LibxmlMessagesSilenced()
    : m_generic(xmlGenericError),
      m_genericContext(xmlGenericErrorContext),
      m_structured(xmlStructuredError),
      m_structuredContext(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, IgnoreLibxmlMessage);
    xmlSetStructuredErrorFunc(nullptr, IgnoreLibxmlError);
}

LibxmlMessagesSilenced::~LibxmlMessagesSilenced() {
    // Each handler goes back together with its own saved context.
    xmlSetGenericErrorFunc(m_genericContext, m_generic);
    xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
}
