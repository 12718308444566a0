// Text as letterwell-cli prints it: what comes from a message or a server never
// reaches the terminal as a control sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lw::cli {

// Length of the valid UTF-8 sequence at text[i] (1 for ASCII), or 0 when there is none.
[[nodiscard]] std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

enum class TLayout {
    OneLine,    // every control character is escaped, line breaks and tabs too
    Multiline,  // line feeds and tabs stay (a message body)
};

// text with every control character shown visibly: C0 controls and DEL as "\x1b",
// the C1 controls and bidi controls as "\u009b" / "\u202e", bytes that are not
// UTF-8 as "\xff". Everything else stays as it is.
[[nodiscard]] std::string VisibleText(std::string_view text, TLayout layout = TLayout::OneLine);

}  // namespace lw::cli
