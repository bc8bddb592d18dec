#include "assembler/symbol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace skirmond {

namespace {

std::vector<std::string> names_of(const symbol_t* sym) {
  std::vector<std::string> out;
  for (const name_t* n = sym->names; n != nullptr; n = n->next) out.push_back(n->text);
  return out;
}

std::vector<symbol_kind> kinds_in_table(const symbol_table_t& table) {
  std::vector<symbol_kind> out;
  for (const symbol_t* s = table.front(); s != nullptr; s = s->next) out.push_back(s->kind);
  return out;
}

constexpr symbol_kind sym_text = symbol_kind::text;
constexpr symbol_kind sym_label = symbol_kind::label;
constexpr symbol_kind sym_counter = symbol_kind::counter;

TEST(Symbol, CreatorsAndLookup) {
  symbol_table_t table;
  symbol_t* core = table.add_text("CORESIZE");
  table.add_text_line(*core, "8000", nullptr);

  // Labels on consecutive lines name one group, newest first.
  table.push_pending("a");
  table.push_pending("b");
  EXPECT_EQ(table.pending_count(), 2u);
  EXPECT_EQ(table.lookup("a"), nullptr);  // pending names are not in the table yet
  table.bind_pending(4);
  EXPECT_EQ(table.pending(), nullptr);
  EXPECT_EQ(table.pending_count(), 0u);
  symbol_t* label = table.lookup("a");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(table.lookup("b"), label);
  EXPECT_EQ(names_of(label), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(label->kind, sym_label);
  EXPECT_EQ(label->value, 4);
  table.bind_pending(9);  // nothing pending: no group
  EXPECT_EQ(kinds_in_table(table), (std::vector<symbol_kind>{sym_label, sym_text}));

  src_line_t src{"step EQU 5", 3};
  table.push_pending("step");
  symbol_t* equ = table.define_text_from_pending();
  table.add_text_line(*equ, " 5", &src);
  table.add_text_line(*equ, " 6", &src);
  EXPECT_EQ(table.lookup("step"), equ);
  EXPECT_EQ(equ->kind, sym_text);
  ASSERT_NE(equ->text.head, nullptr);
  EXPECT_EQ(equ->text.head->text, " 5");
  EXPECT_EQ(equ->text.head->src, &src);
  EXPECT_EQ(equ->text.tail->text, " 6");
  EXPECT_EQ(table.pending_count(), 0u);

  // Exact, case-sensitive names; a definition that shares a name wins from then on.
  EXPECT_EQ(table.lookup("coresize"), nullptr);
  EXPECT_EQ(table.lookup("CORESIZ"), nullptr);
  EXPECT_EQ(table.lookup("CORESIZE"), core);
  symbol_t* shadow = table.add_text("CORESIZE");
  EXPECT_EQ(table.lookup("CORESIZE"), shadow);
  EXPECT_EQ(table.front(), shadow);
}

TEST(Symbol, CountersComeAndGo) {
  symbol_table_t table;
  table.push_pending("outer");
  table.push_pending("i");
  name_t* counter_name = table.pop_pending();
  ASSERT_NE(counter_name, nullptr);
  EXPECT_EQ(counter_name->text, "i");
  EXPECT_EQ(table.pending_count(), 1u);
  table.bind_pending(0);  // the other labels of a FOR line
  symbol_t* i = table.add_counter(counter_name);
  EXPECT_EQ(i->value, 1);
  EXPECT_TRUE(i->in_use);
  EXPECT_EQ(i->kind, sym_counter);
  EXPECT_EQ(names_of(i), (std::vector<std::string>{"i"}));

  symbol_t* unnamed = table.add_counter(table.pop_pending());  // FOR without a label
  EXPECT_EQ(unnamed->names, nullptr);
  table.push_pending("x01");
  table.bind_pending(2);  // a label made inside the inner block
  EXPECT_EQ(kinds_in_table(table), (std::vector<symbol_kind>{sym_label, sym_counter, sym_counter, sym_label}));

  table.remove_innermost_counter();  // the unnamed one, behind the label
  EXPECT_EQ(kinds_in_table(table), (std::vector<symbol_kind>{sym_label, sym_counter, sym_label}));
  EXPECT_EQ(table.lookup("i"), i);
  table.remove_innermost_counter();
  EXPECT_EQ(kinds_in_table(table), (std::vector<symbol_kind>{sym_label, sym_label}));
  EXPECT_EQ(table.lookup("i"), nullptr);
  EXPECT_NE(table.lookup("x01"), nullptr);
  EXPECT_NE(table.lookup("outer"), nullptr);
  table.remove_innermost_counter();  // none left: nothing changes
  EXPECT_EQ(kinds_in_table(table).size(), 2u);

  // A counter that shares its name with an older label uncovers it again.
  table.push_pending("outer");
  symbol_t* again = table.add_counter(table.pop_pending());
  EXPECT_EQ(table.lookup("outer"), again);
  table.remove_innermost_counter();
  ASSERT_NE(table.lookup("outer"), nullptr);
  EXPECT_EQ(table.lookup("outer")->kind, sym_label);
}

TEST(Symbol, ManyLabelsStayLinear) {
  // A FOR block generating x01 ... x99999 labels, each looked up once when it
  // is defined and once when it is used; a walk of the list would be quadratic.
  symbol_table_t table;
  constexpr int count = 100000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= count; ++i) {
    const std::string name = "x" + std::to_string(i);
    ASSERT_EQ(table.lookup(name), nullptr);
    table.push_pending(name);
    table.bind_pending(static_cast<std::uint16_t>(i));
  }
  for (int i = 1; i <= count; ++i) {
    const symbol_t* sym = table.lookup("x" + std::to_string(i));
    ASSERT_NE(sym, nullptr);
    ASSERT_EQ(sym->value, static_cast<std::uint16_t>(i));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

}  // namespace

}  // namespace skirmond
