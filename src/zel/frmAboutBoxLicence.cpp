// The licence statement of the open-source libraries Letterwell is built on, shown by
// the about box's "Licence" button.
#include "zel/frmAboutBox.h"

#include <vector>

namespace lw {

namespace {

// The strings are borrowed pointers to literals, so nothing here is freed. The page builder pastes
// them into HTML without escaping, so the text has to be valid HTML already: a cedilla is written
// as &ccedil;, and a bare < or & in a new entry would be read as markup.
struct TLibraryLicence {
    const char* Name;
    const char* Copyright;
    const char* Licence;
    std::vector<const char*> Conditions;
};

// Hands out one table that is built on the first call and lives until the program ends, so callers
// can hold the reference. The order of the entries is the order on the page.
const std::vector<TLibraryLicence>& Libraries()
{
    static const std::vector<TLibraryLicence> libraries = {
        {"Qt 6 (Qt Base: Core, Gui, Widgets)",
         "Copyright (C) The Qt Company Ltd. and other contributors.",
         "GNU Lesser General Public License, version 3 (LGPL v3)",
         {"Qt is linked dynamically; you may replace the Qt libraries with a modified version of your own.",
          "The source code of Qt is available from the Qt Project (https://www.qt.io/).",
          "The terms of the licence apply to Qt itself, not to the program that uses it."}},
        {"OpenSSL 3",
         "Copyright (c) 1998-2024 The OpenSSL Project Authors. Copyright (c) 1995-1998 Eric A. Young, Tim J. Hudson.",
         "Apache License 2.0",
         {"Redistributions must carry a copy of the licence and keep the copyright, patent, trademark and "
          "attribution notices.",
          "Modified files must carry notices saying that they were changed.",
          "The licence grants a patent licence from every contributor; it ends for anyone who sues over patents in "
          "the work."}},
        {"GNU C Library",
         "Copyright (C) Free Software Foundation, Inc.",
         "GNU Lesser General Public License, version 2.1 or later (LGPL v2.1+)",
         {"The library is linked dynamically and can be replaced by a modified version.",
          "Its source code is available from the GNU Project (https://www.gnu.org/software/libc/)."}},
        {"GCC runtime libraries (libstdc++, libgcc)",
         "Copyright (C) Free Software Foundation, Inc.",
         "GNU General Public License, version 3, with the GCC Runtime Library Exception",
         {"The exception allows programs compiled with GCC to use the runtime libraries under terms of their "
          "own choice.",
          "Its source code is available from the GNU Project (https://gcc.gnu.org/)."}},
        {"QtKeychain",
         "Copyright (C) 2011-2015 Frank Osterfeld, 2016 Mathias Hasselmann, 2018 Fran&ccedil;ois Revol.",
         "BSD 2-Clause License",
         {"Redistributions of source code must retain the copyright notice, this list of conditions and the "
          "disclaimer.",
          "Redistributions in binary form must reproduce the copyright notice, this list of conditions and the "
          "disclaimer in the documentation or other materials provided with the distribution."}},
        {"SQLite",
         "The authors of SQLite have dedicated the code to the public domain.",
         "Public domain",
         {"Anyone is free to copy, modify, publish, use, compile, sell, or distribute the original SQLite code, "
          "either in source code form or as a compiled binary, for any purpose, commercial or non-commercial, and "
          "by any means.",
          "No licence, notice or attribution is required."}},
    };
    return libraries;
}

// Added once, after the loop over the libraries, so this single text covers the whole table. Like
// the table's strings, it goes into the page unescaped.
const char* const Disclaimer =
    "THE LIBRARIES ARE PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED "
    "TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE "
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY ARISING FROM, OUT OF OR IN "
    "CONNECTION WITH THE LIBRARIES OR THEIR USE.";

// Returns a full-width table with one grey cell that acts as a heading bar. The caption is
// inserted as it stands.
std::string GreyBar(const char* caption)
{
    // The explicit std::string makes the first + a string concatenation; two character pointers
    // cannot be added.
    return std::string("<TABLE WIDTH=\"100%\" CELLSPACING=0 CELLPADDING=2><TR><TD BGCOLOR=#c0c0c0><B>") + caption +
           "</B></TD></TR></TABLE>";
}

}  // namespace

std::string TFormAboutBox::LibraryLicencePage()
{
    // The BODY and HTML tags opened here are closed after the loop together with the disclaimer,
    // so new sections belong between the two.
    std::string html =
        "<HTML><HEAD><TITLE>Licences of the open-source libraries</TITLE></HEAD>"
        "<BODY STYLE=\"font-family: sans-serif; font-size: small\">"
        "<H3 ALIGN=\"center\">Licences of the open-source libraries Letterwell is built on</H3>";
    for (const TLibraryLicence& lib : Libraries()) {
        html += GreyBar("Copyright");
        html += std::string("<P><B>") + lib.Name + "</B><BR>" + lib.Copyright + "</P>";
        html += GreyBar("License");
        html += std::string("<P>") + lib.Licence + "</P><UL>";
        // A library without conditions would still get its list tags, with no items between them.
        for (const char* condition : lib.Conditions) html += std::string("<LI>") + condition + "</LI>";
        html += "</UL>";
    }
    html += std::string("<P>") + Disclaimer + "</P></BODY></HTML>";
    return html;
}

}  // namespace lw
