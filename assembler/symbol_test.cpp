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

std::vector<std::int32_t> kinds_in_table(const asm_state_t& as) {
  std::vector<std::int32_t> out;
  for (const symbol_t* s = as.symbols; s != nullptr; s = s->next) out.push_back(s->kind);
  return out;
}

TEST(Symbol, CreatorsAndLookup) {
  asm_state_t as;
  symbol_t* core = sym_add_text(as, "CORESIZE");
  sym_add_text_line(as, *core, "8000", nullptr);

  // Labels on consecutive lines name one group, newest first.
  sym_push_pending(as, "a");
  sym_push_pending(as, "b");
  EXPECT_EQ(as.pending_label_count, 2u);
  EXPECT_EQ(sym_lookup(as, "a"), nullptr);  // pending names are not in the table yet
  sym_bind_pending(as, 4);
  EXPECT_EQ(as.pending_labels, nullptr);
  EXPECT_EQ(as.pending_label_count, 0u);
  symbol_t* label = sym_lookup(as, "a");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(sym_lookup(as, "b"), label);
  EXPECT_EQ(names_of(label), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(label->kind, sym_label);
  EXPECT_EQ(label->value, 4);
  sym_bind_pending(as, 9);  // nothing pending: no group
  EXPECT_EQ(kinds_in_table(as), (std::vector<std::int32_t>{sym_label, sym_text}));

  src_line_t src{"step EQU 5", 3};
  sym_push_pending(as, "step");
  symbol_t* equ = sym_define_text_from_pending(as);
  sym_add_text_line(as, *equ, " 5", &src);
  sym_add_text_line(as, *equ, " 6", &src);
  EXPECT_EQ(sym_lookup(as, "step"), equ);
  EXPECT_EQ(equ->kind, sym_text);
  ASSERT_NE(equ->text.head, nullptr);
  EXPECT_EQ(equ->text.head->text, " 5");
  EXPECT_EQ(equ->text.head->src, &src);
  EXPECT_EQ(equ->text.tail->text, " 6");
  EXPECT_EQ(as.pending_label_count, 0u);

  // Exact, case-sensitive names; a definition that shares a name wins from then on.
  EXPECT_EQ(sym_lookup(as, "coresize"), nullptr);
  EXPECT_EQ(sym_lookup(as, "CORESIZ"), nullptr);
  EXPECT_EQ(sym_lookup(as, "CORESIZE"), core);
  symbol_t* shadow = sym_add_text(as, "CORESIZE");
  EXPECT_EQ(sym_lookup(as, "CORESIZE"), shadow);
  EXPECT_EQ(as.symbols, shadow);
}

TEST(Symbol, CountersComeAndGo) {
  asm_state_t as;
  sym_push_pending(as, "outer");
  sym_push_pending(as, "i");
  name_t* counter_name = sym_pop_pending(as);
  ASSERT_NE(counter_name, nullptr);
  EXPECT_EQ(counter_name->text, "i");
  EXPECT_EQ(as.pending_label_count, 1u);
  sym_bind_pending(as, 0);  // the other labels of a FOR line
  symbol_t* i = sym_add_counter(as, counter_name);
  EXPECT_EQ(i->value, 1);
  EXPECT_EQ(i->in_use, 1);
  EXPECT_EQ(i->kind, sym_counter);
  EXPECT_EQ(names_of(i), (std::vector<std::string>{"i"}));

  symbol_t* unnamed = sym_add_counter(as, sym_pop_pending(as));  // FOR without a label
  EXPECT_EQ(unnamed->names, nullptr);
  sym_push_pending(as, "x01");
  sym_bind_pending(as, 2);  // a label made inside the inner block
  EXPECT_EQ(kinds_in_table(as), (std::vector<std::int32_t>{sym_label, sym_counter, sym_counter, sym_label}));

  sym_remove_innermost_counter(as);  // the unnamed one, behind the label
  EXPECT_EQ(kinds_in_table(as), (std::vector<std::int32_t>{sym_label, sym_counter, sym_label}));
  EXPECT_EQ(sym_lookup(as, "i"), i);
  sym_remove_innermost_counter(as);
  EXPECT_EQ(kinds_in_table(as), (std::vector<std::int32_t>{sym_label, sym_label}));
  EXPECT_EQ(sym_lookup(as, "i"), nullptr);
  EXPECT_NE(sym_lookup(as, "x01"), nullptr);
  EXPECT_NE(sym_lookup(as, "outer"), nullptr);
  sym_remove_innermost_counter(as);  // none left: nothing changes
  EXPECT_EQ(kinds_in_table(as).size(), 2u);

  // A counter that shares its name with an older label uncovers it again.
  sym_push_pending(as, "outer");
  symbol_t* again = sym_add_counter(as, sym_pop_pending(as));
  EXPECT_EQ(sym_lookup(as, "outer"), again);
  sym_remove_innermost_counter(as);
  ASSERT_NE(sym_lookup(as, "outer"), nullptr);
  EXPECT_EQ(sym_lookup(as, "outer")->kind, sym_label);
}

TEST(Symbol, ReleaseEmptiesEverything) {
  asm_state_t as;
  const src_line_t* src = src_push(as, "loop mov 0, 1", 1);
  line_append(as, as.lines[0], "loop mov 0, 1", src);
  line_append(as, as.lines[1], "MOV 0,1", src);
  sym_add_text_line(as, *sym_add_text(as, "MAXLENGTH"), "100", nullptr);
  sym_push_pending(as, "loop");
  sym_bind_pending(as, 0);
  sym_push_pending(as, "left");

  sym_release_all(as);
  EXPECT_EQ(as.symbols, nullptr);
  EXPECT_EQ(as.pending_labels, nullptr);
  EXPECT_EQ(as.pending_label_count, 0u);
  EXPECT_EQ(sym_lookup(as, "loop"), nullptr);
  EXPECT_EQ(sym_lookup(as, "MAXLENGTH"), nullptr);
  EXPECT_EQ(as.lines[1].head->text, "MOV 0,1");  // line lists are not the table's

  asm_release_lists(as);
  EXPECT_EQ(as.lines[0].head, nullptr);
  EXPECT_EQ(as.lines[1].tail, nullptr);
  EXPECT_EQ(as.source_lines, nullptr);
  EXPECT_TRUE(as.pool.lines.empty());
  EXPECT_TRUE(as.pool.src_lines.empty());
  EXPECT_TRUE(as.pool.names.empty());
  EXPECT_TRUE(as.pool.symbols.empty());

  // The next assembly starts from an empty table.
  sym_push_pending(as, "loop");
  sym_bind_pending(as, 7);
  ASSERT_NE(sym_lookup(as, "loop"), nullptr);
  EXPECT_EQ(sym_lookup(as, "loop")->value, 7);
}

TEST(Symbol, ManyLabelsStayLinear) {
  // A FOR block generating x01 ... x99999 labels, each looked up once when it
  // is defined and once when it is used; a walk of the list would be quadratic.
  asm_state_t as;
  constexpr int count = 100000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= count; ++i) {
    const std::string name = "x" + std::to_string(i);
    ASSERT_EQ(sym_lookup(as, name), nullptr);
    sym_push_pending(as, name);
    sym_bind_pending(as, static_cast<std::uint16_t>(i));
  }
  for (int i = 1; i <= count; ++i) {
    const symbol_t* sym = sym_lookup(as, "x" + std::to_string(i));
    ASSERT_NE(sym, nullptr);
    ASSERT_EQ(sym->value, static_cast<std::uint16_t>(i));
  }
  sym_release_all(as);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

}  // namespace

}  // namespace skirmond
