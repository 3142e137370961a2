// The component's own imports are looked for beside it, in the application's directory and the
// system's, never in the working directory or on PATH, where anyone who can write a file could
// plant a DLL of the imported name.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "test_platform.h"

namespace {

constexpr int kInitialized = 1, kDependencyLoaded = 2, kPlantedCopyLoaded = 4;

TEST(ComponentSearch, ADependencyPlantedInTheWorkingDirectoryOrOnPathIsNotLoaded) {
  const std::string libraryDirectory = brisolt_test::MakeScratchDirectory();
  const std::string library = brisolt_test::CopyFileInto(BRISOLT_SEARCH_LIBRARY, libraryDirectory);
  const std::string component = brisolt_test::CopyFileInto(BRISOLT_SEARCH_COMPONENT, libraryDirectory);
  ASSERT_TRUE(MoveFileA(component.c_str(), (libraryDirectory + "\\Tessaron.dll").c_str()));
  const std::string plantDirectory = brisolt_test::MakeScratchDirectory();
  brisolt_test::CopyFileInto(BRISOLT_SEARCH_DEPENDENCY, plantDirectory);

  const std::map<std::string, std::string> plantedOnPath{
      {"PATH", plantDirectory + ";C:\\windows\\system32;C:\\windows"}};
  const auto probe = [&] { return brisolt_test::RunProcess(BRISOLT_SEARCH_PROBE, {library, plantDirectory}, plantedOnPath); };

  // The component cannot be loaded without its dependency: start-up fails, and the planted
  // copy stays where it is.
  int outcome = probe();
  EXPECT_EQ(outcome & kPlantedCopyLoaded, 0) << "the planted dependency was loaded";
  EXPECT_EQ(outcome, 0);

  // Beside the component, the dependency is found, and the planted copy still is not.
  brisolt_test::CopyFileInto(BRISOLT_SEARCH_DEPENDENCY, libraryDirectory);
  outcome = probe();
  EXPECT_EQ(outcome & kPlantedCopyLoaded, 0) << "the planted dependency was loaded";
  EXPECT_EQ(outcome, kInitialized | kDependencyLoaded);
}

}  // namespace
