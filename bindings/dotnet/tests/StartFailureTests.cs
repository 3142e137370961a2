// Start-up that cannot succeed, in a process of its own whose library has no component beside
// it (the test dotnet.start_reason sets BRISOLT_EXPECT_START_FAILURE and runs only this class).
using System;

namespace Brisolt.Tests
{
    static class StartFailureTests
    {
        [Test]
        public static void AMissingComponentIsNamedWithTheSystemsCode()
        {
            if (Environment.GetEnvironmentVariable("BRISOLT_EXPECT_START_FAILURE") == null) return;
            var e = Assert.Throws<BrisoltException>(() => BrisoltLibrary.Initialize("DotnetTests/1.0"), "Initialize");
            Assert.Equal(-1, e.Result, "result");
            Assert.Equal(2, e.SystemCode, "errno ENOENT");
            Assert.True(e.Detail.Contains("must lie in the directory of the library file") &&
                        e.Detail.EndsWith("(system code 2)"), "the reason: " + e.Detail);
            Assert.True(!BrisoltLibrary.IsInitialized, "not initialised");
        }
    }
}
