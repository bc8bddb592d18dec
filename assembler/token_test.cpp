/*
 * Checks the tokenizer on whole lines and at its buffer limit, then the word, modifier and mode
 * lookups and the bounded text buffers. tokenize turns a line into pairs of class and text, which
 * are compared with a table of cases. The opcode and mode loops run over the tables themselves, so
 * an added entry is tested without a change here. The tests share no state.
 */
#include "assembler/token.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skirmond {

namespace {

using tokens_t = std::vector<std::pair<int, std::string>>;

// Every token of text, up to and including the end-of-text token.
tokens_t tokenize(const std::string& text) {
  tokens_t out;
  char token[text_size];
  std::size_t pos = 0;
  for (;;) {
    const int cls = get_token(text.c_str(), pos, token);
    out.emplace_back(cls, token);
    // Each token but the last takes at least one character, so a text of 3 gives at most 4
    // entries. A fifth means pos has stopped moving, and the loop ends instead of running on.
    if (cls == tok_end || out.size() > text.size() + 1) break;
  }
  return out;
}

TEST(Token, ClassesAndSplits) {
  struct case_t {
    std::string text;
    tokens_t want;
  };
  // The numbers are token_class values written out, so renumbering the enum fails these cases.
  // Some literals are split, such as the one ending in 9, because a hex escape would take the next
  // digit as its own.
  const std::vector<case_t> cases = {
      {"   ", {{0, ""}}},
      {"", {{0, ""}}},
      {"MOV.AB", {{7, "MOV"}, {4, "."}, {7, "AB"}, {0, ""}}},
      {"#-5", {{1, "#"}, {5, "-"}, {8, "5"}, {0, ""}}},
      {"a&&b", {{7, "a"}, {5, "&&"}, {7, "b"}, {0, ""}}},
      {"a&b", {{7, "a"}, {9, "&"}, {7, "b"}, {0, ""}}},
      {"a||b", {{7, "a"}, {5, "||"}, {7, "b"}, {0, ""}}},
      {"a|b", {{7, "a"}, {10, "|"}, {7, "b"}, {0, ""}}},
      {"_x1", {{7, "_x1"}, {0, ""}}},
      {"1x", {{8, "1"}, {7, "x"}, {0, ""}}},
      {"10abc", {{8, "10"}, {7, "abc"}, {0, ""}}},
      // '*', '<' and '>' are addressing-mode characters before they are operators.
      {"*<>{}@$", {{1, "*"}, {1, "<"}, {1, ">"}, {1, "{"}, {1, "}"}, {1, "@"}, {1, "$"}, {0, ""}}},
      {"()/+-%!=", {{5, "("}, {5, ")"}, {5, "/"}, {5, "+"}, {5, "-"}, {5, "%"}, {5, "!"}, {5, "="}, {0, ""}}},
      {" , ; x", {{2, ","}, {3, ";"}, {7, "x"}, {0, ""}}},
      {"\t\v\f\r\nmov\n", {{7, "mov"}, {0, ""}}},
      {"?:~^\\", {{10, "?"}, {10, ":"}, {10, "~"}, {10, "^"}, {10, "\\"}, {0, ""}}},
      // Characters above 0x7F are "other", never white space, letters or digits.
      {"\xe9t\xe9", {{10, "\xe9"}, {7, "t"}, {10, "\xe9"}, {0, ""}}},
      {"a\xa0" "b", {{7, "a"}, {10, "\xa0"}, {7, "b"}, {0, ""}}},
      {"\xff\x80" "9", {{10, "\xff"}, {10, "\x80"}, {8, "9"}, {0, ""}}},
      {"&", {{9, "&"}, {0, ""}}},
      {"|", {{10, "|"}, {0, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tokenize(c.text), c.want);
  }
}

// Two spaces and three letters put pos at 5. The end token then skips the last two spaces to 7,
// and asking again must not step past the terminator.
TEST(Token, PositionAfterToken) {
  const char* text = "  mov  ";
  char token[text_size];
  std::size_t pos = 0;
  EXPECT_EQ(get_token(text, pos, token), tok_symbol);
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(get_token(text, pos, token), tok_end);
  EXPECT_EQ(pos, 7u);  // at the terminator
  EXPECT_EQ(get_token(text, pos, token), tok_end);
  EXPECT_EQ(pos, 7u);
}

TEST(Token, OverlongRunsAreCutAtTheBuffer) {
  // Only a text longer than any buffer can hold such a run; the token still fits.
  for (const char fill : {'7', 'q'}) {
    SCOPED_TRACE(fill);
    const std::string text(600, fill);
    // Eight spare characters show a write past the buffer: the terminator may go to index
    // text_size - 1, but index text_size must keep its mark.
    std::string token(text_size + 8, '#');
    std::size_t pos = 0;
    get_token(text.c_str(), pos, token.data());
    EXPECT_EQ(pos, text_size - 1);
    EXPECT_EQ(std::string(token.c_str()), std::string(text_size - 1, fill));
    EXPECT_EQ(token[text_size], '#');  // nothing written past the buffer
  }
}

TEST(Token, Helpers) {
  char word[] = "mov.Ab_z9\xe9";
  to_upper(word);
  EXPECT_STREQ(word, "MOV.AB_Z9\xe9");

  EXPECT_EQ(skip_space(" \t x", 0), 3u);
  EXPECT_EQ(skip_space("   ", 1), 3u);
  EXPECT_EQ(skip_space("\xa0", 0), 0u);
}

// The words of the instruction set are read with core/isa.h's names and numbers.
TEST(Token, InstructionSetWords) {
  for (int i = 0; i < opcode_count; ++i) {
    const std::optional<op_word_t> word = find_op_word(opcode_info[static_cast<std::size_t>(i)].name);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->op, static_cast<opcode>(i));
    EXPECT_TRUE(word->is_instruction());
    EXPECT_EQ(word->spelling, opcode_info[static_cast<std::size_t>(i)].name);
  }
  // CMP shares its opcode with SEQ but keeps its own spelling, so diagnostics can name the word
  // the source used.
  const std::optional<op_word_t> cmp = find_op_word("CMP");
  ASSERT_TRUE(cmp.has_value());
  EXPECT_EQ(cmp->op, opcode::seq);
  EXPECT_EQ(cmp->spelling, "CMP");
  EXPECT_EQ(find_op_word("ORG")->pseudo, pseudo_op::org);
  EXPECT_EQ(find_op_word("END")->pseudo, pseudo_op::end);
  EXPECT_EQ(find_op_word("PIN")->pseudo, pseudo_op::pin);
  EXPECT_FALSE(find_op_word("PIN")->is_instruction());
  // mov fails on case, MOVE and the empty text on length; EQU and ROF have three letters but stand
  // in neither table.
  for (const char* other : {"mov", "MOVE", "", "EQU", "ROF"}) EXPECT_FALSE(find_op_word(other).has_value()) << other;

  EXPECT_EQ(find_modifier("F"), modifier::f);
  EXPECT_EQ(find_modifier("BA"), modifier::ba);
  EXPECT_EQ(find_modifier("I"), modifier::i);
  EXPECT_FALSE(find_modifier("").has_value());
  EXPECT_FALSE(find_modifier("ab").has_value());

  for (std::size_t i = 0; i < mode_chars.size(); ++i) EXPECT_EQ(find_mode(mode_chars[i]), static_cast<mode>(i));
  EXPECT_EQ(find_mode('#'), mode::immediate);
  EXPECT_FALSE(find_mode('?').has_value());
  // The terminator must not count as a mode character, or the end of a text would name a mode.
  EXPECT_FALSE(find_mode('\0').has_value());
}

TEST(Token, BoundedTextBuffers) {
  text_buf_t buf{};
  EXPECT_TRUE(text_assign(buf, "abc"));
  EXPECT_TRUE(text_append(buf, "de"));
  EXPECT_EQ(text_view(buf), "abcde");
  // 5 characters and 250 more make 255, the most the buffer holds, so the further y is refused and
  // the length stays.
  EXPECT_TRUE(text_append(buf, std::string(250, 'x')));
  EXPECT_EQ(text_view(buf).size(), 255u);
  EXPECT_FALSE(text_append(buf, "y"));
  EXPECT_EQ(text_view(buf).size(), 255u);
  // A text of 256 is refused, not cut to fit: the old content still starts with abcde.
  EXPECT_FALSE(text_assign(buf, std::string(256, 'z')));
  EXPECT_EQ(text_view(buf).substr(0, 5), "abcde");
  EXPECT_TRUE(text_assign(buf, ""));
  EXPECT_EQ(text_view(buf), "");

  text_buf_t full;
  full.fill('k');  // no terminator at all: read as 255 characters, no further
  EXPECT_EQ(text_view(full).size(), 255u);
}

}  // namespace

}  // namespace skirmond
