// Header parameters and the part kind and file name rules of the MIME decoder.
#include "coders/LwMessageCoderMIME.h"

#include <gtest/gtest.h>

#include "message/LwMessage.h"

namespace lw {
namespace {

// An unquoted value stops at a blank or a semicolon, while a quoted one may hold both and has its
// backslash escapes undone. Parameter names must match as a whole, so looking for "filename" does
// not find "name", nor the other way round. An absent parameter gives an empty string.
TEST(LwMessageCoderMIME, HeaderParameter)
{
    // Numbered pieces are joined by their number, not by their place in the header: *1="b" before
    // *0="a" gives "ab", and a missing *1 drops everything after *0. Extended values are
    // percent-decoded and converted to UTF-8, so %E9 in Latin-1 becomes the two bytes C3 A9. In
    // "100%.txt" no hex digits follow the percent sign, so it stays as text.
    struct Row {
        const char* name;
        const char* value;
        const char* parameter;
        const char* expected;
    } rows[] = {
        {"quoted", "attachment; filename=\"report.pdf\"", "filename", "report.pdf"},
        {"unquoted ends at ;", "attachment; filename=report.pdf; size=10", "filename", "report.pdf"},
        {"unquoted ends at a blank", "attachment; filename=my file.txt", "filename", "my"},
        {"name case ignored", "attachment; FileName = \"a.txt\"", "filename", "a.txt"},
        {"escaped quote", "attachment; filename=\"say \\\"hi\\\".txt\"", "filename", "say \"hi\".txt"},
        {"semicolon inside quotes", "attachment; filename=\"a;b.txt\"; size=3", "filename", "a;b.txt"},
        {"name is not filename", "application/zip; name=\"a.zip\"", "filename", ""},
        {"filename is not name", "attachment; filename=\"a.zip\"", "name", ""},
        {"first of two", "x; name=first; name=second", "name", "first"},
        {"absent", "attachment", "filename", ""},
        {"RFC 2231 UTF-8", "attachment; filename*=utf-8''donn%C3%A9es.csv", "filename",
         "donn\xC3\xA9"
         "es.csv"},
        {"RFC 2231 Latin-1 to UTF-8", "attachment; filename*=iso-8859-1'fr'caf%E9.txt", "filename", "caf\xC3\xA9.txt"},
        {"RFC 2231 wins over the plain form", "attachment; filename=\"plain.txt\"; filename*=utf-8''ext.txt",
         "filename", "ext.txt"},
        {"RFC 2231 continuations", "attachment; filename*0*=utf-8''part%20one; filename*1=\" and two.txt\"", "filename",
         "part one and two.txt"},
        {"continuations out of order", "attachment; filename*1=\"b\"; filename*0=\"a\"", "filename", "ab"},
        {"a gap ends the value", "attachment; filename*0=\"a\"; filename*2=\"c\"", "filename", "a"},
        {"unknown charset keeps the bytes", "attachment; filename*=x-unknown''%41%FF", "filename", "A\xFF"},
        {"bad percent escape kept", "attachment; filename*=utf-8''100%.txt", "filename", "100%.txt"},
    };
    // The row name is printed on failure, since several rows share the same expected value.
    for (const Row& row : rows) EXPECT_EQ(HeaderParameter(row.value, row.parameter), row.expected) << row.name;
}

// A file name makes the part an attachment even when the disposition says inline. The
// disposition's filename is preferred, and the content type's name is used when that is missing or
// empty. Without either, the type and the disposition word decide the kind, and most listed parts
// get a made-up name.
TEST(LwMessageCoderMIME, DecideKindAndName)
{
    // The disposition word is everything before the semicolon, so "attachment ; size=1" yields a
    // word with a trailing blank that matches nothing, and the part falls back to text. The
    // boundary "alt_username_7" contains the letters "name" but is no name parameter. A forwarded
    // message is listed with an empty file name.
    struct Row {
        const char* name;
        const char* contentType;
        const char* disposition;
        TLwPartKind kind;
        const char* filename;
    } rows[] = {
        {"attachment with quoted filename", "application/pdf", "attachment; filename=\"report.pdf\"",
         TLwPartKind::pkAttachment, "report.pdf"},
        {"unquoted filename then a parameter", "application/pdf", "attachment; filename=report.pdf; size=10",
         TLwPartKind::pkAttachment, "report.pdf"},
        {"name in the content type, no disposition", "application/octet-stream; name=\"a.zip\"", "",
         TLwPartKind::pkAttachment, "a.zip"},
        {"name in the content type wins over inline", "text/plain; name=notes.txt", "inline", TLwPartKind::pkAttachment,
         "notes.txt"},
        {"attachment without any name: named after its type", "text/plain", "attachment", TLwPartKind::pkAttachment,
         "part1.txt"},
        {"disposition word compared without case", "text/plain", "ATTACHMENT;filename=x", TLwPartKind::pkAttachment,
         "x"},
        {"inline with filename but no name in the type", "image/jpeg", "inline; filename=\"x.txt\"",
         TLwPartKind::pkAttachment, "x.txt"},
        {"an inline image without a file name is listed", "image/jpeg", "inline", TLwPartKind::pkAttachment,
         "image1.jpg"},
        {"an unnamed PDF is listed", "application/pdf", "", TLwPartKind::pkAttachment, "part1.pdf"},
        {"an invite is listed", "text/calendar; method=REQUEST", "", TLwPartKind::pkAttachment, "invite.ics"},
        {"a multipart without a boundary is text", "multipart/mixed", "", TLwPartKind::pkText, ""},
        {"disposition word is not trimmed", "text/plain", "attachment ; size=1", TLwPartKind::pkText, ""},
        {"a forwarded message", "Message/RFC822", "", TLwPartKind::pkAttachment, ""},
        {"a boundary holding NAME names no file", "multipart/alternative; boundary=\"alt_username_7\"", "",
         TLwPartKind::pkText, ""},
        {"empty filename falls back to name", "image/png; name=\"b.png\"", "attachment; filename=\"\"",
         TLwPartKind::pkAttachment, "b.png"},
        {"RFC 2231 file name", "text/csv", "attachment; filename*=utf-8''donn%C3%A9es.csv", TLwPartKind::pkAttachment,
         "donn\xC3\xA9"
         "es.csv"},
        {"encoded word in the name", "text/plain; name=\"=?UTF-8?Q?caf=C3=A9.txt?=\"", "", TLwPartKind::pkAttachment,
         "caf\xC3\xA9.txt"},
    };
    for (const Row& row : rows) {
        // Each row gets a new message and decoder, so nothing left by an earlier row can influence
        // it; the numbered made-up names all expect 1.
        TLwMessage m;
        TLwMessageDecoderMIME decoder(m);
        decoder.DecideKindAndName(row.contentType, row.disposition);
        EXPECT_EQ(decoder.PartKind(), row.kind) << row.name;
        EXPECT_EQ(decoder.Filename(), row.filename) << row.name;
    }
}

// The decoder takes the content type, the transfer encoding and the boundary from the message when
// it is constructed, so these have to be set first.
TEST(LwMessageCoderMIME, ConstructionReadsTheMessage)
{
    struct Row {
        const char* name;
        const char* contentType;
        const char* encoding;
        bool whole;
    } rows[] = {
        {"base64 single part", "application/pdf", "base64", true},
        {"8bit single part", "text/plain", "8bit", true},
        {"7BIT differs from 7bit only in case", "text/plain", "7BIT", false},
        {"7bit", "text/plain", "7bit", false},
        {"none", "text/plain", "", false},
        {"multipart with 8bit", "multipart/mixed; boundary=b", "8bit", false},
    };
    // A decoder built directly like this reports an 8bit body as wholly encoded, yet FindDecoder
    // offers no decoder for a plain 8bit message. The lookup therefore applies a stricter test
    // than this flag. A multipart type clears the flag whatever the encoding says.
    for (const Row& row : rows) {
        TLwMessage m;
        m.SetContentType(row.contentType);
        m.SetContentTransferEncoding(row.encoding);
        // The active boundary comes from the top of the stack: it is TOP even in the row whose
        // content type says boundary=b.
        m.BoundaryStack().PushBoundary("TOP");
        TLwMessageDecoderMIME decoder(m);
        EXPECT_EQ(decoder.WholeBodyEncoded(), row.whole) << row.name;
        EXPECT_EQ(decoder.ActiveBoundary(), "TOP") << row.name;
    }
}

}  // namespace
}  // namespace lw
