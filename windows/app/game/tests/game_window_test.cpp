// The game window on hand-made sprite sheets and sounds: a failed DirectX
// call with the display's halt on ends the program in an orderly way.
#include "game_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "media_test_support.h"

namespace zt::win {
namespace {

// Sheets of the game's sizes and its seven effects, in a directory that
// becomes the current one.
void write_game_data() {
  std::vector<test::QdaMember> sheets;
  for (const SheetCut& c : kSheetCuts) {
    sheets.push_back({c.member, test::make_bmp(test::solid_picture(c.width, c.height, 8, 1))});
  }
  test::write_temp("images.qda", test::make_qda_plain(sheets));
  std::vector<test::QdaMember> sounds;
  for (const char* name :
       {"gravitychange", "explosion1", "bound", "select", "cutwarn", "destroy0", "destroy1"}) {
    sounds.push_back({std::string(name) + ".wav", test::make_wav(11025, 8, 1, 100)});
  }
  test::write_temp("sounds.qda", test::make_qda_plain(sounds));
  SetCurrentDirectoryA(test::temp_dir().c_str());
}

std::string read_text(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TForm1* g_window = nullptr;

// A display mode no driver has, asked for while the game runs.
void CALLBACK fail_a_directx_call(HWND, UINT, UINT_PTR, DWORD) {
  CheckResult(g_window->DDDD->DirectDraw->SetDisplayMode(1, 1, 7, 0, 0), "forced");
}

void run_game_until_a_directx_call_fails() {
  write_game_data();
  TForm1 window;
  g_window = &window;
  SetTimer(nullptr, 0, 1000, &fail_a_directx_call);
  window.Run();
}

TEST(GameWindowDeathTest, AHaltWritesTheSettingsGivesTheModeBackAndEndsWithStatus1) {
  const std::wstring settings = SettingsPathBesideExe();
  DeleteFileW(settings.c_str());
  const DEVMODEW before = test::current_display_mode();

  EXPECT_EXIT(run_game_until_a_directx_call_fails(), ::testing::ExitedWithCode(1), "");

  EXPECT_NE(read_text(settings).find("AppearedMaxRank="), std::string::npos);
  DeleteFileW(settings.c_str());
  const DEVMODEW after = test::current_display_mode();
  EXPECT_EQ(after.dmPelsWidth, before.dmPelsWidth);
  EXPECT_EQ(after.dmBitsPerPel, before.dmBitsPerPel);
}

HWND g_box_seen = nullptr;

// Answers the game's box once it waits for the player.
void CALLBACK answer_the_box(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND h, LPARAM) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(h, name, 16);
        if (std::wstring(name) != L"#32770" || !IsWindowVisible(h)) return TRUE;
        g_box_seen = h;
        PostMessageW(h, WM_COMMAND, IDOK, 0);
        return FALSE;
      },
      0);
}

// Esc ends the game through its state while its message still waits in the
// queue; the box that follows must not take that message as its answer.
TEST(GameWindowErrors, AKeyPressedForTheGameDoesNotCloseTheBox) {
  HWND game = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"game", WS_POPUP | WS_VISIBLE, 0, 0, 320,
                              240, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(game, nullptr);
  SetForegroundWindow(game);
  SetFocus(game);
  INPUT esc[2] = {};
  esc[0].type = esc[1].type = INPUT_KEYBOARD;
  esc[0].ki.wVk = esc[1].ki.wVk = VK_ESCAPE;
  esc[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(2, esc, sizeof(INPUT)), 2u);
  ASSERT_TRUE(HIWORD(GetQueueStatus(QS_KEY)) & QS_KEY) << "the key is not waiting";

  g_box_seen = nullptr;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, &answer_the_box);
  ShowError("ZTScore.dat を書き込めません");
  KillTimer(nullptr, timer);
  DestroyWindow(game);
  EXPECT_NE(g_box_seen, nullptr) << "the box closed before anyone saw it";
}

}  // namespace
}  // namespace zt::win
