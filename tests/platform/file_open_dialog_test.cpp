// The folder picker: options kept, the scripted choice as the user's, a cancel without one.
#include "platform/shell32/shobjidl_file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/combase/combaseapi.h"
#include "platform/wrl/client.h"
#include "tests/support/test_environment.h"

namespace {

using Microsoft::WRL::ComPtr;

class FileOpenDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
  ComPtr<IFileOpenDialog> Create() {
    ComPtr<IFileOpenDialog> dialog;
    EXPECT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                               reinterpret_cast<void**>(dialog.GetAddressOf())),
              S_OK);
    return dialog;
  }
  void Script(const std::string& path) {
    std::filesystem::create_directories(machine_.path() / "user32" / "answers");
    std::ofstream(machine_.path() / "user32" / "answers" / "file-dialog-path") << path << "\n";
  }
  brindle::test::ScopedMachineRoot machine_;
};

TEST_F(FileOpenDialogTest, PicksTheScriptedFolder) {
  ComPtr<IFileOpenDialog> dialog = Create();
  ASSERT_TRUE(dialog);
  FILEOPENDIALOGOPTIONS options = 0;
  ASSERT_EQ(dialog->GetOptions(&options), S_OK);
  EXPECT_EQ(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM), S_OK);
  ComPtr<IShellItem> item;
  EXPECT_EQ(dialog->GetResult(item.GetAddressOf()), E_UNEXPECTED);
  Script("D:\\Tools");
  ASSERT_EQ(dialog->Show(nullptr), S_OK);
  ASSERT_EQ(dialog->GetResult(item.GetAddressOf()), S_OK);
  LPWSTR path = nullptr;
  ASSERT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &path), S_OK);
  EXPECT_EQ(std::u16string(path), u"D:\\Tools");
  CoTaskMemFree(path);
  std::ifstream records(machine_.path() / "user32" / "records");
  const std::string text(std::istreambuf_iterator<char>(records), {});
  char expected[64];
  std::snprintf(expected, sizeof expected, "\t0\t%x\n", static_cast<unsigned>(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM));
  EXPECT_NE(text.find(std::string("IFileOpenDialog.Show\t")), std::string::npos) << text;
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST_F(FileOpenDialogTest, WithoutAChoiceTheUserCancelled) {
  ComPtr<IFileOpenDialog> dialog = Create();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Show(nullptr), HRESULT_FROM_WIN32(ERROR_CANCELLED));
  ComPtr<IShellItem> item;
  EXPECT_EQ(dialog->GetResult(item.GetAddressOf()), E_UNEXPECTED);
}

}  // namespace
