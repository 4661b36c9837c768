// The URL list: row numbering, the import's split rules, the list file's bytes on close
// (including the cases the original comma removal got wrong), and multi_replace.

#include "shell/url_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "base/codepage.h"
#include "base/text_ops.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::CaseName;
using testing_support::FakeRuntime;
using testing_support::read_whole_file;
using testing_support::TempDir;
using testing_support::write_whole_file;

// Fixture for the list tests: each test gets its own FakeRuntime, ProgramState and TempDir, so it
// starts with an empty list, the dialog name at its start value and a fresh folder that is removed
// afterwards.
class UrlListTest : public ::testing::Test {
 protected:
  FakeRuntime fake;
  ProgramState state;
  TempDir dir;

  // Writes `bytes` to a file, confirms it in the next dialog and imports it.
  void import_bytes(std::string_view bytes, const std::string& name = "list.txt") {
    // The path is a real file in the TempDir; the confirmed answer makes it the dialog's file
    // name, which a later save_url_list writes to.
    const Text path = dir.file(name);
    ASSERT_TRUE(write_whole_file(path, bytes));
    fake.answer_dialog_confirm(path);
    import_url_file(fake, state);
  }
  void add_rows(const TextArray& addresses) {
    // Each address goes through append_url_row, so rows are numbered the same way the user's
    // additions are.
    for (const Text& address : addresses) append_url_row(fake, address);
  }
};

TEST_F(UrlListTest, RowsAreNumberedFromOneByTheCountAfterAppending) {
  append_url_row(fake, "http://a/");
  // An empty address still gets a row; the number is the row count after appending, so the first
  // row is "1" and this one "2".
  append_url_row(fake, "");
  EXPECT_EQ(fake.list_column(0), (TextArray{"1", "2"}));
  EXPECT_EQ(fake.list_column(1), (TextArray{"http://a/", ""}));
}

// --- Import -----------------------------------------------------------------------------

struct ImportCase {
  const char* name;
  std::string file;  // may hold NUL bytes
  TextArray expected;
};

class ImportSplitTest : public UrlListTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportSplitTest, AppendsOneRowPerMember) {
  const ImportCase& c = GetParam();
  // Two rows placed before the import show that members are appended after existing rows and
  // numbered on from them.
  add_rows({"x", "y"});
  import_bytes(c.file);

  TextArray expected = {"x", "y"};
  TextArray numbers = {"1", "2"};
  for (const Text& member : c.expected) {
    expected.push_back(member);
    // The next number is the count so far plus one: with "1" and "2" in place, the first member
    // gets "3".
    numbers.push_back(int_to_text(static_cast<std::int64_t>(numbers.size() + 1)));
  }
  EXPECT_EQ(fake.list_column(1), expected);
  EXPECT_EQ(fake.list_column(0), numbers);
  // The import fills the list and state.imported_text only; state.imported_urls stays empty.
  EXPECT_TRUE(state.imported_urls.empty());
  // No message box for any of these files, empty and invalid ones included.
  EXPECT_TRUE(fake.messages().empty());
}

// Every comma ends a member, and only one final empty member is dropped: "a,b," gives two members
// and "," gives one empty member. Each member keeps its bytes as they are, and reading stops at
// the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportSplitTest,
    ::testing::Values(
        ImportCase{"three", "a,b,c", {"a", "b", "c"}},
        ImportCase{"adjacent commas", "a,,b", {"a", "", "b"}},
        ImportCase{"leading comma", ",a", {"", "a"}},
        ImportCase{"trailing comma", "a,b,", {"a", "b"}},
        ImportCase{"lone comma", ",", {""}},
        ImportCase{"two commas", ",,", {"", ""}},
        ImportCase{"empty file", "", {}},
        ImportCase{"no comma", "http://a/", {"http://a/"}},
        ImportCase{"line breaks stay", "a\r\nb\r\n", {"a\r\nb\r\n"}},
        ImportCase{"line break after comma", "a,\r\nb", {"a", "\r\nb"}},
        ImportCase{"blanks stay", " a , b ", {" a ", " b "}},
        ImportCase{"byte-order mark stays", "\xEF\xBB\xBF" "a,b", {"\xEF\xBB\xBF" "a", "b"}},
        ImportCase{"cut at NUL", std::string("a,b\0,c", 6), {"a", "b"}},
        ImportCase{"NUL first", std::string("\0a,b", 4), {}},
        ImportCase{"GBK kept", "\xD6\xD0,\xCE\xC4", {"\xD6\xD0", "\xCE\xC4"}},
        // A lead byte takes the byte after it, so a comma right after one is no separator.
        ImportCase{"comma inside a character", "a\xB5,b,c", {"a\xB5,b", "c"}},
        ImportCase{"invalid GBK kept byte for byte", "\xFF\xFF,\x80\x80,\xA1", {"\xFF\xFF", "\x80\x80", "\xA1"}}),
    CaseName());

TEST_F(UrlListTest, ImportOpensTheDialogInTheProgramDirectoryAndKeepsTheText) {
  // The program directory is the test folder, so the dialog folder can be checked against it;
  // imported_text keeps the file's whole text.
  fake.set_program_directory(dir.path().string());
  import_bytes("a,b");
  EXPECT_EQ(fake.dialog_folder(), dir.path().string());
  EXPECT_EQ(state.imported_text, "a,b");
  EXPECT_TRUE(state.imported_urls.empty());
}

TEST_F(UrlListTest, AnInstalledCopyOpensTheDialogInTheStartFolderNotItsOwn) {
  // The program directory differs from the start folder here, and the dialog must open in the
  // start folder the fake reports.
  fake.set_program_directory("/usr/bin");
  fake.set_start_folder(dir.path().string());
  import_bytes("a");
  EXPECT_EQ(fake.dialog_folder(), dir.path().string());
}

// Two empty imports: a cancelled dialog, then a confirmed path that does not exist, which
// load_file_bytes answers with no bytes.
TEST_F(UrlListTest, ImportWithNothingReadableAppendsNothing) {
  fake.answer_dialog_cancel();  // the name is still "*.txt"
  import_url_file(fake, state);
  fake.answer_dialog_confirm(dir.file("vanished.txt"));
  import_url_file(fake, state);
  EXPECT_EQ(fake.list_row_count(Control::超级列表框1), 0);
  EXPECT_EQ(state.imported_text, "");
  EXPECT_TRUE(fake.messages().empty());
}

TEST_F(UrlListTest, ImportingAgainOrCancellingAfterAChoiceAppendsTheMembersAgain) {
  import_bytes("a,b");
  fake.answer_dialog_confirm(dir.file("list.txt"));
  import_url_file(fake, state);
  fake.answer_dialog_cancel();
  import_url_file(fake, state);
  EXPECT_EQ(fake.list_column(1), (TextArray{"a", "b", "a", "b", "a", "b"}));
  EXPECT_EQ(fake.list_column(0).back(), "6");
}

// imported_text holds only the latest file's text, not the two joined.
TEST_F(UrlListTest, ImportReplacesTheTextOfTheImportBefore) {
  import_bytes("a,b", "one.txt");
  import_bytes("c", "two.txt");
  EXPECT_EQ(state.imported_text, "c");
}

// --- Save -------------------------------------------------------------------------------

struct SaveCase {
  const char* name;
  TextArray rows;
  std::string file;
};

class SaveBytesTest : public UrlListTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveBytesTest, JoinsWithSingleCommasAndEnds) {
  const SaveCase& c = GetParam();
  const Text path = dir.file("list.txt");
  // Old content in the target shows the save replaces the file instead of appending to it.
  ASSERT_TRUE(write_whole_file(path, "previous content that must go"));
  fake.answer_dialog_confirm(path);
  // Running the dialog directly sets the target without importing, so the list holds only c.rows.
  ASSERT_TRUE(fake.run_file_dialog(Control::通用对话框1));
  add_rows(c.rows);

  // save_url_list also ends the program, with code 0 and only once.
  save_url_list(fake);
  EXPECT_EQ(read_whole_file(path), bytes_from_text(c.file));
  EXPECT_EQ(fake.exit_codes(), std::vector<int>{0});
}

// One comma between rows and none after the last, whatever the last address holds: "alpha", ""
// gives "alpha," and "", "" gives ",". An empty list gives an empty file.
INSTANTIATE_TEST_SUITE_P(
    Lists, SaveBytesTest,
    ::testing::Values(
        SaveCase{"two", {"alpha", "bravo"}, "alpha,bravo"},
        SaveCase{"empty middle", {"alpha", "", "bravo"}, "alpha,,bravo"},
        SaveCase{"single short", {"abc"}, "abc"},
        SaveCase{"single empty", {""}, ""},
        SaveCase{"empty list", {}, ""},
        SaveCase{"GBK", {gbk(u"http://中文.cn/"), "http://b/"}, gbk(u"http://中文.cn/") + ",http://b/"},
        // The original removed the comma before a last address shorter than 4 bytes,
        // merging the two: 'alphaab,'.
        SaveCase{"short last address", {"alpha", "ab"}, "alpha,ab"},
        SaveCase{"empty last address", {"alpha", ""}, "alpha,"},
        SaveCase{"two empty", {"", ""}, ","},
        // ... and a comma among the last 4 bytes of the last address: 'alpha,abcd,'.
        SaveCase{"comma near the end", {"alpha", "ab,cd"}, "alpha,ab,cd"},
        // A lead byte at the end swallowed the final comma in the original's scan.
        SaveCase{"lone lead byte at the end", {"http://a/\xB5"}, "http://a/\xB5"},
        SaveCase{"invalid GBK kept", {"\xFF\xFF", "\x80\x80\x80"}, "\xFF\xFF,\x80\x80\x80"}),
    CaseName());

// The list file as the original algorithm wrote it: a comma after every address, then the
// first comma found from byte L - 4 on removed.
Text original_save_bytes(const TextArray& rows) {
  Text joined;
  for (const Text& row : rows) joined += row + ",";
  // Worked example: {"alpha", "ab"} joins to "alpha,ab," with L = 9, so the search starts at byte
  // 5 and removes the comma at byte 6, giving "alphaab,". For {"alpha", "bravo"}, L = 12, the
  // start is 8, and the comma removed is the last byte.
  const int length = static_cast<int>(joined.size());
  return multi_replace(joined, 1, length - 4, false, ",", "");
}

// Whenever the original wrote a correct file (the last address at least 4 bytes long with
// no comma among its last 4 bytes), the file is byte for byte the same.
TEST(SaveBytesMatchOriginal, ForEveryListTheOriginalSavedCorrectly) {
  // A fixed seed gives the same 3000 lists on every run, so a failing list index can be
  // reproduced.
  std::mt19937 random(20261211);
  // The pieces include a comma, an empty piece, two-byte sequences and a line break, so rows can
  // hold commas, be empty or end in any of them.
  const Text pieces[] = {"a", "Z", "/", ":", ".", " ", ",", "", "\xD6\xD0", "\xCE\xC4",
                         "\xA1\xA1", "\xB5" "A", "\x81\x40", "\xFE\xFE", "\r\n"};
  TempDir dir;
  const Text path = dir.file("list.txt");
  int compared = 0;
  for (int list = 0; list < 3000; ++list) {
    // Each list has 1 to 5 rows, and each row has 0 to 7 pieces.
    TextArray rows(static_cast<std::size_t>(random() % 5 + 1));
    for (Text& row : rows) {
      const int parts = static_cast<int>(random() % 8);
      for (int i = 0; i < parts; ++i) row += pieces[random() % std::size(pieces)];
    }
    const Text& last = rows.back();
    // Only lists where both should agree are compared. When the last address is at least 4 bytes
    // long with no comma in its last 4 bytes, bytes L - 4 to L - 1 all belong to it, so the first
    // comma from L - 4 on is the trailing one at L.
    if (last.size() < 4 || last.substr(last.size() - 4).find(',') != Text::npos) continue;
    ++compared;

    // A new fake for each list, because the save ends the fake's program and each list must start
    // empty.
    FakeRuntime fake;
    fake.answer_dialog_confirm(path);
    fake.run_file_dialog(Control::通用对话框1);
    for (const Text& row : rows) append_url_row(fake, row);
    save_url_list(fake);
    // ASSERT stops at the first mismatch and names the list's index.
    ASSERT_EQ(read_whole_file(path), bytes_from_text(original_save_bytes(rows)))
        << "list " << list;
  }
  // Guards against the filter skipping so many lists that the comparison proves little.
  EXPECT_GT(compared, 500);
}

TEST_F(UrlListTest, NoFileChosenWritesNothingAnywhereAndStillEnds) {
  // The process folder moves into the empty TempDir, so a relative write of the bare pattern would
  // land there and make is_empty fail; it is restored before the checks.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  add_rows({"http://a/", "http://b/"});
  fake.answer_dialog_cancel();
  import_url_file(fake, state);  // a cancelled dialog leaves "*.txt"
  save_url_list(fake);
  std::filesystem::current_path(cwd);

  // save_file_bytes was never called, yet the program still ends with code 0.
  EXPECT_TRUE(fake.saves().empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(fake.exit_codes(), std::vector<int>{0});
}

TEST_F(UrlListTest, ReadOnlyTargetIsLeftUntouchedAndTheProgramEnds) {
  int cleanups = 0;
  // The counter shows the registered clean-ups run once even though the write fails.
  fake.register_exit_cleanup([&] { ++cleanups; });
  import_bytes("old,list");
  append_url_row(fake, "http://new/");
  // mark_read_only matches the exact text, which is the same dir.file path that import_bytes
  // confirmed.
  fake.mark_read_only(dir.file("list.txt"));
  save_url_list(fake);
  // The failed save leaves the imported file as it was and shows no message.
  EXPECT_EQ(read_whole_file(dir.path() / "list.txt"), bytes_from_text("old,list"));
  EXPECT_EQ(fake.exit_codes(), std::vector<int>{0});
  EXPECT_EQ(cleanups, 1);
  EXPECT_TRUE(fake.messages().empty());
}

TEST_F(UrlListTest, VanishedFolderWritesNothingAndTheProgramEnds) {
  const std::filesystem::path folder = dir.path() / "sub";
  std::filesystem::create_directory(folder);
  const Text path = (folder / "list.txt").string();
  fake.answer_dialog_confirm(path);
  fake.run_file_dialog(Control::通用对话框1);
  // The folder is chosen and then removed before saving, so save_file_bytes fails; the check shows
  // the save does not recreate it.
  std::filesystem::remove(folder);
  append_url_row(fake, "http://a/");
  save_url_list(fake);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(fake.exit_codes(), std::vector<int>{0});
}

TEST_F(UrlListTest, ImportThenSaveGivesTheSameBytesBack) {
  // The bytes hold invalid sequences, an empty member, a line break and a trailing blank, and they
  // end without a comma, since import would drop a final empty member.
  const std::string original = "http://a/\xFF\x80,\xD6\xD0\xB5\xB5,,\r\nhttp://b/ ,x";
  import_bytes(original);
  save_url_list(fake);
  EXPECT_EQ(read_whole_file(dir.path() / "list.txt"), bytes_from_text(original));
}

// Rows keep their order across imports and additions, and only the file from the last confirmed
// dialog is written; one.txt keeps its own bytes.
TEST_F(UrlListTest, RowsFromSeveralImportsAndAddGoToTheFileChosenLast) {
  import_bytes("a,b", "one.txt");
  append_url_row(fake, "c");
  import_bytes("d", "two.txt");
  save_url_list(fake);
  EXPECT_EQ(read_whole_file(dir.path() / "two.txt"), bytes_from_text("a,b,c,d"));
  EXPECT_EQ(read_whole_file(dir.path() / "one.txt"), bytes_from_text("a,b"));
}

// --- Removing rows -----------------------------------------------------------------------

TEST_F(UrlListTest, RemovingTakesEachExistingRowOnceInOrderAndRenumbersFromTheFirst) {
  add_rows({"a", "b", "c", "d", "e"});
  fake.list_set_cell(Control::超级列表框1, 0, 0, gbk(u"七"));  // edited in place, above the cut
  // Duplicates, the index past the end and the negative one are dropped; the rest reach
  // list_remove_rows once, sorted.
  remove_url_rows(fake, {3, 1, 3, 99, -1});
  EXPECT_EQ(fake.row_removals(), (std::vector<std::vector<int>>{{1, 3}}));
  EXPECT_EQ(fake.list_column(1), (TextArray{"a", "c", "e"}));
  // Row 0 lies above the first removed index and keeps its edited text; numbers are rewritten from
  // index 1 on, so "c" and "e" become "2" and "3".
  EXPECT_EQ(fake.list_column(0), (TextArray{gbk(u"七"), "2", "3"}));

  remove_url_rows(fake, {7, -2});  // nothing there: the list is not touched
  remove_url_rows(fake, {});
  // Neither call reached list_remove_rows, so the record still holds a single call.
  EXPECT_EQ(fake.row_removals().size(), 1u);
}

TEST(ListFileChosen, OnlyARealNameCounts) {
  // A name counts as chosen only when it is not empty and is not a "*.txt" pattern, with or
  // without a folder in front.
  EXPECT_FALSE(is_list_file_chosen("*.txt"));
  EXPECT_FALSE(is_list_file_chosen(""));
  EXPECT_FALSE(is_list_file_chosen("/home/u/*.txt"));
  EXPECT_TRUE(is_list_file_chosen("/home/u/list.txt"));
  EXPECT_TRUE(is_list_file_chosen(gbk(u"/home/u/网址.txt")));
}

// --- multi_replace ----------------------------------------------------------------------

struct MultiReplaceCase {
  const char* name;
  Text text;
  int count;
  int start;
  bool case_sensitive;
  TextArray pairs;  // find1, replacement1, find2, ...
  Text expected;
};

class MultiReplaceTest : public ::testing::TestWithParam<MultiReplaceCase> {};

TEST_P(MultiReplaceTest, AppliesThePairsInOrder) {
  const MultiReplaceCase& c = GetParam();
  TextArray p = c.pairs;
  // resize pads the unused pairs with empty texts, which multi_replace skips (see the "empty pair"
  // case), so every case can use the ten-text call.
  p.resize(10);
  EXPECT_EQ(multi_replace(c.text, c.count, c.start, c.case_sensitive, p[0], p[1], p[2], p[3], p[4],
                          p[5], p[6], p[7], p[8], p[9]),
            c.expected);
}

// As a count, kEveryOccurrence replaces every match.
constexpr int kAll = kEveryOccurrence;

// Count and start apply to each pair in turn: in "count per pair", count 1 removes the first ","
// to give "ab;c;d,e", then the first ";" to give "abc;d,e".
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiReplaceTest,
    ::testing::Values(
        // One pair is text_replace itself (its cases live with it in the base tests); a start
        // of 0 counts as 1.
        MultiReplaceCase{"one pair", "a,B,b", 1, 3, false, {"b", "x"}, "a,x,b"},
        MultiReplaceCase{"start zero is one", "a,b", kAll, 0, false, {",", ""}, "ab"},
        MultiReplaceCase{"pairs chain", "abc", kAll, 0, true, {"a", "b", "b", "c", "c", "d"}, "ddd"},
        MultiReplaceCase{"all five pairs", "12345", kAll, 0, true,
                         {"1", "a", "2", "b", "3", "c", "4", "d", "5", "e"}, "abcde"},
        MultiReplaceCase{"empty pair in the middle skipped", "abc", kAll, 0, true,
                         {"a", "x", "", "y", "c", "z"}, "xbz"},
        MultiReplaceCase{"count per pair", "a,b;c;d,e", 1, 0, true, {",", "", ";", ""}, "abc;d,e"},
        // The start counts in the result of the pairs before: the first pair makes "abca",
        // where the second finds its "a" at byte 4.
        MultiReplaceCase{"start in the result", "abcaab", kAll, 3, true, {"ab", "", "a", "X"},
                         "abcX"},
        // The save's own call on a list whose last address is short.
        MultiReplaceCase{"the original save merge", "alpha,ab,", 1, 5, false, {",", ""},
                         "alphaab,"}),
    CaseName());

TEST(MultiReplace, SavesOwnCallOnAGoodListRemovesTheFinalComma) {
  // "alpha,bravo," has 12 bytes, so the save's start is 12 - 4 = 8; the first comma from there is
  // the final byte.
  EXPECT_EQ(multi_replace("alpha,bravo,", 1, 8, false, ",", ""), "alpha,bravo");
}

}  // namespace
}  // namespace brimlow
