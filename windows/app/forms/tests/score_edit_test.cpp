/*
 * Tests of the score editor form that drive it through real drag and drop, message boxes, file
 * dialogs and files on disk. Helpers build score tables in memory, turn them into score file
 * bytes, and reduce a merged table to name and score pairs for comparison. Each test writes files
 * into a temporary directory and hands them to the editor by a drop or by AddFile, calls Merge,
 * then checks MergedTable, the grid cells, Modified and the Save button. DialogDriver answers each
 * box or dialog with its next step and keeps their texts. Drop tests must first show the editor
 * with the pointer over its file list.
 */
#include "forms/score_edit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "dialog_driver.h"
#include "fixture_table.h"
#include "ole_objects.h"
#include "score_export.h"

namespace zt::win {
namespace {

using test::DialogDriver;
using test::press;
using test::type_file;

// Takes the table by value and saves it, then copies the image byte for byte into a std::string so
// test::write_bytes can write it as a file.
std::string score_file(THiScore table) {
  const auto image = table.save();
  return std::string(reinterpret_cast<const char*>(image->data()), image->size());
}

// Inserts the tuples in the order given, so where each ends up is decided by THiScore::insert; the
// tests read positions back from the merged table rather than from this list.
THiScore with(std::initializer_list<std::tuple<const char*, std::int64_t, double>> entries) {
  THiScore t("x");
  for (const auto& [name, score, date] : entries) t.insert(name, score, date);
  return t;
}

// Pairs each entry's f0() with its score in table order, leaving dates out so comparisons ignore
// them.
std::vector<std::pair<std::string, std::int64_t>> names_and_scores(const THiScore& t) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const ScoreEntryRaw& e : t.entries()) out.emplace_back(e.f0(), e.score);
  return out;
}

// Shows the editor with the pointer over its file list, where a drag drops.
void show_under_the_pointer(TfrmScoreEdit& editor) {
  editor.Show();
  SetForegroundWindow(editor.Handle());
  RECT r;
  GetWindowRect(editor.lstFileList.Handle(), &r);
  // The centre of the list's screen rectangle: left 100 and right 300 give x 200.
  const POINT target{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  SetCursorPos(target.x, target.y);
  // The pointer reaches its place with the X server's next events, and the
  // drop goes wherever it is then.
  EXPECT_TRUE(test::pump_until(
      [&] {
        // The point must also be over the list window itself, so a window covering the list makes
        // the wait fail instead of letting the drop land elsewhere.
        POINT at{};
        return GetCursorPos(&at) && at.x == target.x && at.y == target.y &&
               WindowFromPoint(at) == editor.lstFileList.Handle();
      },
      10'000));
}

TEST(ScoreEditor, ThreeFilesDroppedFromADragAreMergedAndTheBadOneReported) {
  test::TempDir dir;
  const std::wstring good = dir.file(L"a.dat");
  // A name outside ASCII checks that the dropped path reaches the loader as wide characters.
  const std::wstring wide = dir.file(L"\u4E00\u3042.dat");
  const std::wstring bad = dir.file(L"c.dat");
  test::write_bytes(good, score_file(test::fixture_table()));
  test::write_bytes(wide, score_file(with({{"WIDE", 50000, test::kSept9}})));
  test::write_bytes(bad, "not a score file");
  // Read before the drop, so the comparison at the end shows the drop left the file's bytes alone.
  const std::string good_bytes = test::read_bytes(good);

  TfrmScoreEdit editor;
  show_under_the_pointer(editor);

  // One OK for one expected box, the one about the bad file; all_done below shows it was used.
  DialogDriver boxes({press(IDOK)});
  test::FileDataObject data({good, wide, bad});
  test::DroppingSource source;
  DWORD effect = 0;
  // DoDragDrop blocks in its own loop until the source ends the drag, and the editor's drop
  // handling runs inside that call, so any box it raises must be answered by the driver meanwhile.
  const HRESULT hr =
      DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
  boxes.finish();
  EXPECT_EQ(hr, DRAGDROP_S_DROP);
  // Shown as a move while dragging, reported as nothing moved at the drop.
  EXPECT_EQ(source.last_feedback(), DWORD{DROPEFFECT_MOVE});
  EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
  ASSERT_TRUE(boxes.all_done());
  EXPECT_THAT(boxes.texts(), ::testing::ElementsAre(L"このファイルは無効です:" + bad));
  // The bad file is reported and left out, so two of the three dropped files are counted and
  // listed.
  EXPECT_EQ(editor.FileCount(), 2);
  EXPECT_EQ(editor.lstFileList.Count(), 2);
  // At 50000 the WIDE entry ranks second, just under the fixture table's top entry.
  EXPECT_EQ(names_and_scores(editor.MergedTable())[1],
            std::make_pair(std::string("WIDE"), std::int64_t{50000}));
  // Cells are addressed as column then row, with row 0 the header, so row 1 is the first entry.
  EXPECT_EQ(editor.sgrScore.Cell(0, 1), L"ZENTRIA");
  // Column 1 of row 2 is the score of merged entry 1, the WIDE entry checked above.
  EXPECT_EQ(editor.sgrScore.Cell(1, 2), L"50000");
  EXPECT_TRUE(editor.Modified());
  EXPECT_TRUE(editor.btnSave.Enabled());
  // A move only reads: the originals stay as they were.
  EXPECT_EQ(test::read_bytes(good), good_bytes);
  EXPECT_TRUE(test::file_exists(wide));
}

TEST(ScoreEditor, AFileDraggedAsTheShellDragsItStaysInItsFolder) {
  // A plain drag allows every effect; some sources allow only the move.
  for (const DWORD allowed :
       {DWORD{DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK}, DWORD{DROPEFFECT_MOVE}}) {
    SCOPED_TRACE(allowed);
    test::TempDir dir;
    const std::wstring file = dir.file(L"ZTScore.dat");
    test::write_bytes(file, score_file(with({{"KEPT", 9000000, test::kSept9}})));
    const std::string bytes = test::read_bytes(file);

    TfrmScoreEdit editor;
    show_under_the_pointer(editor);
    test::FileDataObject data({file});
    DWORD effect = 0;
    // drag_files_like_the_shell reports the effect both through the out parameter and through the
    // data object.
    EXPECT_EQ(test::drag_files_like_the_shell(data, allowed, effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
    // The data object's performed() record is also DROPEFFECT_NONE, so neither channel reports a
    // move back to the source.
    EXPECT_EQ(data.performed(), std::optional<DWORD>(DROPEFFECT_NONE));
    ASSERT_TRUE(test::file_exists(file));
    EXPECT_TRUE(test::read_bytes(file) == bytes) << "the dropped file changed";
    // At 9,000,000 the dropped entry takes the top place.
    EXPECT_EQ(names_and_scores(editor.MergedTable())[0],
              std::make_pair(std::string("KEPT"), std::int64_t{9000000}));
  }
}

TEST(ScoreEditor, MergeKeepsTheTopTenOfTheDefaultsAndEveryFile) {
  test::TempDir dir;
  const std::wstring a = dir.file(L"a.dat"), b = dir.file(L"b.dat"), c = dir.file(L"c.dat");
  test::write_bytes(a, score_file(with({{"AAA", 9500, 100.0}})));
  test::write_bytes(b, score_file(with({{"BBB", 9500, 200.0}})));
  test::write_bytes(c, score_file(with({{"EQ", 3000, 300.0}})));

  TfrmScoreEdit editor;
  // Nothing loaded: the default table, saving off.
  EXPECT_EQ(editor.MergedTable().entries(), THiScore("").entries());
  EXPECT_FALSE(editor.btnSave.Enabled());
  EXPECT_FALSE(editor.Modified());
  EXPECT_EQ(editor.sgrScore.Cell(0, 0), L"名前");
  // Row 10 is the last of the ten data rows, whose default score is 1000.
  EXPECT_EQ(editor.sgrScore.Cell(0, 10), L"KOVAKOVA");
  EXPECT_EQ(editor.sgrScore.Cell(1, 10), L"1000");

  // Two copies of one file merge to the table of one.
  editor.AddFile(a);
  editor.Merge();
  const ScoreEntries one = editor.MergedTable().entries();
  // The same path added again must not give a second copy of its entries.
  editor.AddFile(a);
  editor.Merge();
  EXPECT_EQ(editor.MergedTable().entries(), one);

  // Equal scores from different files both stay, the later one below; a
  // score only equal to the tenth's is not taken.
  editor.btnClearClick();
  EXPECT_EQ(editor.lstFileList.Count(), 0);
  EXPECT_FALSE(editor.btnSave.Enabled());
  for (const auto& f : {a, b, c}) editor.AddFile(f);
  editor.Merge();
  // Files go in as a, b, c: AAA and BBB, both 9500, take indices 1 and 2 in that order, and EQ at
  // 3000 only ties the default at index 9, which stays.
  const auto got = names_and_scores(editor.MergedTable());
  EXPECT_EQ(got[1], std::make_pair(std::string("AAA"), std::int64_t{9500}));
  EXPECT_EQ(got[2], std::make_pair(std::string("BBB"), std::int64_t{9500}));
  EXPECT_EQ(got[9], std::make_pair(std::string("KOVAKOVA"), std::int64_t{3000}));
  EXPECT_TRUE(editor.btnSave.Enabled());
  EXPECT_TRUE(editor.Modified());
}

// Entries whose dates are no numbers, or -0, merge by their stored bits:
// the same file dropped twice gives the table of one drop, each entry once,
// and the grid draws such a date as the game does.
TEST(ScoreEditor, TheSameFileDroppedTwiceMergesAsOnceWhateverItsDatesHold) {
  test::TempDir dir;
  const std::wstring file = dir.file(L"odd.dat");
  // Unary minus flips the sign bit, so NAN and NEGNAN differ only in that bit; -0.0 equals 0.0
  // under == but not in its bits.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  test::write_bytes(file, score_file(with({{"NAN", 90000, nan},
                                           {"NEGNAN", 80000, -nan},
                                           {"INF", 70000, std::numeric_limits<double>::infinity()},
                                           {"ZERO", 60000, -0.0}})));
  TfrmScoreEdit editor;
  show_under_the_pointer(editor);
  // Entries are compared by their encode() bytes, since NaN compares unequal to itself as a
  // double.
  std::vector<std::array<std::uint8_t, ScoreEntryRaw::kSize>> after_one;
  for (int drop = 1; drop <= 2; ++drop) {
    SCOPED_TRACE(drop);
    test::FileDataObject data({file});
    DWORD effect = 0;
    // Only the move effect is allowed, as some sources do.
    ASSERT_EQ(test::drag_files_like_the_shell(data, DROPEFFECT_MOVE, effect), DRAGDROP_S_DROP);
    EXPECT_EQ(editor.FileCount(), drop);
    std::vector<std::array<std::uint8_t, ScoreEntryRaw::kSize>> entries;
    for (const ScoreEntryRaw& e : editor.MergedTable().entries()) entries.push_back(e.encode());
    // The first drop sets the baseline, so the second drop must give the same bytes although two
    // files are counted.
    if (drop == 1) after_one = entries;
    EXPECT_EQ(entries, after_one);
  }
  const std::wstring rows[] = {L"NAN", L"NEGNAN", L"INF", L"ZERO", L"KOVAKOVA"};
  // The four odd entries fill rows 1 to 4 by score, 90000 down to 60000, above the default
  // entries.
  for (int row = 1; row <= 5; ++row) EXPECT_EQ(editor.sgrScore.Cell(0, row), rows[row - 1]);
  // Column 2 is the date, here the NAN entry's.
  EXPECT_EQ(editor.sgrScore.Cell(2, 1), L"----/--/-- --:--:--");
}

TEST(ScoreEditor, GridShowsItsHeaderAndTenWholeRowsOf14PixelsWithoutScrollBars) {
  TfrmScoreEdit editor;
  editor.Show();
  HWND grid = editor.sgrScore.Handle();
  RECT client{};
  GetClientRect(grid, &client);
  RECT header{};
  GetWindowRect(ListView_GetHeader(grid), &header);
  // Rows are checked to stack below the header: each must start at or after the bottom of the one
  // above.
  int top = header.bottom - header.top;
  for (int row = 0; row < 10; ++row) {
    RECT r{};
    ASSERT_TRUE(ListView_GetItemRect(grid, row, &r, LVIR_BOUNDS));
    EXPECT_EQ(r.bottom - r.top, 14) << row;
    EXPECT_GE(r.top, top) << row;
    top = r.bottom;
  }
  // The tenth row ends inside the client area, so all ten fit without scrolling.
  EXPECT_LE(top, client.bottom);
  EXPECT_EQ(GetWindowLongW(grid, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);
}

TEST(ScoreEditor, AMissingFileIsReportedAndTheListKept) {
  test::TempDir dir;
  TfrmScoreEdit editor;
  editor.Show();
  DialogDriver boxes({press(IDOK)});
  // AddFile raises the box itself and leaves the list unchanged.
  editor.AddFile(dir.file(L"none.dat"));
  boxes.finish();
  EXPECT_THAT(boxes.texts(),
              ::testing::ElementsAre(L"このファイルは無効です:" + dir.file(L"none.dat")));
  EXPECT_EQ(editor.FileCount(), 0);
}

// Far too long for a score file is invalid; a device or a file another
// program holds against reading is reported as unreadable; the rest is added.
TEST(ScoreEditor, FilesTooLongOrUnreadableAreReportedAndTheRestAdded) {
  test::TempDir dir;
  const std::wstring huge = dir.file(L"huge.dat"), held = dir.file(L"held.dat");
  const std::wstring good = dir.file(L"good.dat");
  HANDLE f = CreateFileW(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  LARGE_INTEGER size;
  // 8ll << 30 is 8,589,934,592 bytes, far beyond a score file; only the end of the file is moved,
  // no data is written.
  size.QuadPart = 8ll << 30;
  ASSERT_TRUE(SetFilePointerEx(f, size, nullptr, FILE_BEGIN) && SetEndOfFile(f));
  CloseHandle(f);
  test::write_bytes(held, score_file(test::fixture_table()));
  test::write_bytes(good, score_file(test::fixture_table()));
  // Opened with share mode 0, so any other attempt to open it fails with a sharing violation while
  // this handle lives.
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  TfrmScoreEdit editor;
  editor.Show();
  DialogDriver boxes({press(IDOK), press(IDOK), press(IDOK)});
  // Three boxes for the three bad paths, in the order added: the huge file is invalid, NUL gives
  // the first I/O error text and the held file the second.
  for (const std::wstring& path : {huge, std::wstring(L"NUL"), held, good}) editor.AddFile(path);
  boxes.finish();
  CloseHandle(holder);
  EXPECT_THAT(boxes.texts(), ::testing::ElementsAre(L"このファイルは無効です:" + huge,
                                                    L"I/O error 222", L"I/O error 32"));
  // Only the good file is added.
  EXPECT_EQ(editor.FileCount(), 1);
  DeleteFileW(huge.c_str());
}

TEST(ScoreEditor, SaveWritesTheFormatOfTheExtensionWithItsCase) {
  test::TempDir dir;
  const std::wstring a = dir.file(L"a.dat");
  test::write_bytes(a, score_file(test::fixture_table()));
  TfrmScoreEdit editor;
  editor.Show();
  editor.AddFile(a);
  editor.Merge();
  // Both exports come from the merged table before the loop; each case merges again, so these must
  // stay equal to what a save writes.
  const std::string html = export_html_bytes(editor.MergedTable());
  const std::string text = export_text_bytes(editor.MergedTable());

  struct Case {
    const wchar_t* chosen;
    const wchar_t* written;
    std::string bytes;  // empty: a 320-byte score file
  };
  const Case cases[] = {
      {L"t1.HTML", L"t1.HTML", ""},
      {L"t2.htm", L"t2.html", html},
      {L"t3.html", L"t3.html", html},
      {L"t4.txt", L"t4.txt", text},
      {L"t5", L"t5", ""},
  };
  for (const Case& c : cases) {
    // A new merge before each, as after a drop.
    editor.Merge();
    // The driver types the case's chosen name into the save dialog that btnSaveClick opens.
    DialogDriver dialog({type_file(dir.file(c.chosen))});
    editor.btnSaveClick();
    dialog.finish();
    ASSERT_TRUE(dialog.all_done()) << c.chosen;
    const std::string got = test::read_bytes(dir.file(c.written));
    if (c.bytes.empty()) {
      EXPECT_EQ(got.size(), kScoreFileSize) << c.chosen;
      THiScore back("");
      // A score file must load back to the same entries it was saved from.
      ASSERT_EQ(back.load(std::vector<std::uint8_t>(got.begin(), got.end())), HiScoreLoad::Loaded);
      EXPECT_EQ(back.entries(), editor.MergedTable().entries());
    } else {
      EXPECT_EQ(got, c.bytes) << c.chosen;
    }
    // Every successful save, whatever the format, clears Modified.
    EXPECT_FALSE(editor.Modified());
  }
  // The .htm name was written as .html, never under the name typed.
  EXPECT_FALSE(test::file_exists(dir.file(L"t2.htm")));

  // Unchanged since the last score-file save: the same name is not written
  // again, another name is.
  DeleteFileW(dir.file(L"t5").c_str());
  {
    DialogDriver dialog({type_file(dir.file(L"t5"))});
    editor.btnSaveClick();
  }
  EXPECT_FALSE(test::file_exists(dir.file(L"t5")));
  {
    // A .dat name is neither HTML nor text, so it is written as a score file of kScoreFileSize
    // bytes.
    DialogDriver dialog({type_file(dir.file(L"t6.dat"))});
    editor.btnSaveClick();
  }
  EXPECT_EQ(test::read_bytes(dir.file(L"t6.dat")).size(), kScoreFileSize);
}

TEST(ScoreEditor, AFailedWriteRaisesAndKeepsTheTableModified) {
  test::TempDir dir;
  const std::wstring a = dir.file(L"a.dat");
  test::write_bytes(a, score_file(test::fixture_table()));
  TfrmScoreEdit editor;
  editor.Show();
  editor.AddFile(a);
  editor.Merge();
  for (const wchar_t* name : {L"locked.txt", L"locked.dat"}) {
    const std::wstring path = dir.file(name);
    test::write_bytes(path, "old");
    // Held open without sharing: the editor cannot replace it.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // After the name is typed, the next box is answered Yes, and the write then fails on the held
    // file.
    DialogDriver dialog({type_file(path), press(IDYES)});
    // Checked for a text export and for a score file.
    EXPECT_THROW(editor.btnSaveClick(), Exception) << name;
    dialog.finish();
    EXPECT_TRUE(dialog.all_done());
    CloseHandle(held);
    // The failed save leaves Modified set and the held file still holds its old bytes.
    EXPECT_TRUE(editor.Modified()) << name;
    EXPECT_EQ(test::read_bytes(path), "old");
  }
}

TEST(ScoreEditor, CloseAsksToSaveAMergedTable) {
  test::TempDir dir;
  const std::wstring a = dir.file(L"a.dat");
  test::write_bytes(a, score_file(test::fixture_table()));
  TfrmScoreEdit editor;
  editor.Show();
  // Nothing merged from a file: closes without asking.
  editor.btnCloseClick();
  // A table never merged from a file closes at once with mrOk.
  EXPECT_EQ(editor.GetModalResult(), mrOk);

  // Reset so the checks below see whether each close attempt sets a result.
  editor.SetModalResult(mrNone);
  editor.AddFile(a);
  editor.Merge();
  {
    // Cancel on the question leaves the form open, with the result still mrNone.
    DialogDriver boxes({press(IDCANCEL)});
    editor.btnCloseClick();
    boxes.finish();
    EXPECT_THAT(boxes.texts(), ::testing::ElementsAre(L"結合済みスコアファイルを保存しますか？"));
    EXPECT_EQ(editor.GetModalResult(), mrNone);
  }
  {
    // Yes, then a cancelled save dialog: nothing saved, and the form closes.
    DialogDriver boxes({press(IDYES), press(IDCANCEL)});
    editor.btnCloseClick();
    boxes.finish();
    EXPECT_TRUE(boxes.all_done());
    EXPECT_EQ(editor.GetModalResult(), mrOk);
    EXPECT_TRUE(editor.Modified());
  }
  editor.SetModalResult(mrNone);
  {
    DialogDriver boxes({press(IDYES), type_file(dir.file(L"closing.txt"))});
    editor.btnCloseClick();
    boxes.finish();
    EXPECT_EQ(editor.GetModalResult(), mrOk);
    EXPECT_FALSE(editor.Modified());
    // A .txt name gets the text export of the merged table.
    EXPECT_EQ(test::read_bytes(dir.file(L"closing.txt")), export_text_bytes(editor.MergedTable()));
  }
}

}  // namespace
}  // namespace zt::win
