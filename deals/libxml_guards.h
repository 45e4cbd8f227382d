#pragma once
// libxml2 keeps two settings for the whole process that a reading of the feed must have its own
// way while it lasts: where external resources are loaded from, and where messages are printed.
// Each guard sets one for its lifetime and puts the previous one back.

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

// The feed comes from the network: nothing it names outside itself may ever be opened, whatever
// parser options somebody adds later. libxml2 asks this loader for every external DTD, entity
// and parameter entity it wants to read.
class ExternalLoaderRefusal {
public:
    ExternalLoaderRefusal();
    ~ExternalLoaderRefusal();
    ExternalLoaderRefusal(const ExternalLoaderRefusal&) = delete;
    ExternalLoaderRefusal& operator=(const ExternalLoaderRefusal&) = delete;

private:
    xmlExternalEntityLoader m_previous;
};

// Keeps libxml2 from printing to stderr while a feed is read. The parser's own NOERROR and
// NOWARNING options do not reach messages raised outside the parser context (the encoding
// converter reports through the process-wide handlers), and a feed that cannot be read is
// refused silently; the error text travels in the exception instead.
class LibxmlMessagesSilenced {
public:
    LibxmlMessagesSilenced();
    ~LibxmlMessagesSilenced();
    LibxmlMessagesSilenced(const LibxmlMessagesSilenced&) = delete;
    LibxmlMessagesSilenced& operator=(const LibxmlMessagesSilenced&) = delete;

private:
    xmlGenericErrorFunc m_generic;
    void* m_genericContext;
    xmlStructuredErrorFunc m_structured;
    void* m_structuredContext;
};
