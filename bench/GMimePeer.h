#pragma once
// The peer MIME library GMime, measured beside the message model on the same bytes doing the
// same work: parse a message from memory, then transfer-decode every leaf part into a memory
// stream. Built only when the library is installed (NORVALITH_HAVE_GMIME); include this before
// any Qt header (glib names clash with Qt's keyword macros).
#ifdef NORVALITH_HAVE_GMIME
#include <gmime/gmime.h>

#include <cstddef>
#include <cstring>

namespace gmimepeer {

inline void Init() {
    static const bool done = [] {
        g_mime_init();
        return true;
    }();
    (void)done;
}

struct DecodeTotals {
    size_t Bytes = 0;
    int Parts = 0;
    bool Text = false; // text parts as text in their charset (UTF-8), as a reader shows them
};

inline void DecodePart(GMimeObject*, GMimeObject* APart, gpointer AData) {
    if (!GMIME_IS_PART(APart))
        return;
    auto* totals = static_cast<DecodeTotals*>(AData);
    if (totals->Text && GMIME_IS_TEXT_PART(APart)) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(APart));
        totals->Bytes += text ? strlen(text) : 0;
        ++totals->Parts;
        g_free(text);
        return;
    }
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(APart));
    if (!content)
        return;
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    totals->Bytes += g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out))->len;
    ++totals->Parts;
    g_object_unref(out);
}

// Parses the message straight from ABytes (the stream reads the caller's buffer, no copy), reads
// Subject, From and To, and decodes every part (with AText, text parts into text of their
// charset); returns the decoded bytes plus what was read (so nothing is optimised away).
inline size_t ParseDecodeAll(const char* ABytes, size_t ASize, bool AText = false) {
    Init();
    GByteArray view{reinterpret_cast<guint8*>(const_cast<char*>(ABytes)), guint(ASize)};
    GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(&view);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    DecodeTotals totals;
    totals.Text = AText;
    size_t read = 0;
    if (message) {
        if (const char* subject = g_mime_message_get_subject(message))
            read += strlen(subject);
        if (InternetAddressList* from = g_mime_message_get_from(message))
            read += size_t(internet_address_list_length(from));
        if (InternetAddressList* to = g_mime_message_get_to(message))
            read += size_t(internet_address_list_length(to));
        g_mime_message_foreach(message, DecodePart, &totals);
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return totals.Bytes + read;
}

} // namespace gmimepeer
#endif
