// The component double itself, driven through its entry points the way the library drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bstr_memory.h"
#include "library_instance.h"

namespace {

using brisolt_test::ComponentDouble;
using brisolt_test::LoadComponentCopy;
using tessaron_double::AllocBstr;
using tessaron_double::Bstr;
using tessaron_double::FreeBstr;

// Reads the byte length directly from the four bytes in front of the text, so the layout check
// does not rely on InspectBstr.
std::uint32_t PrefixOf(const char16_t* bstr) {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(bstr) - sizeof bytes, sizeof bytes);
  return bytes;
}

// A string the caller made and releases, as the library does with its arguments.
class Argument {
 public:
  explicit Argument(const std::u16string& text) : bstr_(AllocBstr(text)) {}
  ~Argument() { FreeBstr(bstr_); }
  // Each Argument frees its string once; a copy would free the same block a second time.
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;
  Bstr get() const { return bstr_; }

 private:
  Bstr bstr_;
};

// A bounded wait for a condition another thread brings about.
template <typename Condition>
bool WaitFor(Condition condition) {
  // Sleeps at least one millisecond per round, so it gives up after roughly two seconds or more.
  // The check after the loop catches a change made during the last sleep.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

TEST(ComponentDoubleReplies, HaveTheComponentStringLayoutAndFreeWithFree) {
  const ComponentDouble component = LoadComponentCopy();
  // U+00FC, U+20AC and U+1F600 (a surrogate pair) survive the UTF-8 control interface.
  component.SetReply("signPkcs1", "{\"signature\":\"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\"}");
  Argument data(u"x");
  Bstr reply = component.entryPoints().signPkcs1(data.get(), 257);
  ASSERT_NE(reply, nullptr);
  const std::u16string expected = u"{\"signature\":\"\u00FC\u20AC\U0001F600\"}";
  EXPECT_EQ(std::u16string(reply), expected);
  // The prefix counts bytes, not characters: 14 units before the value, 4 for the three characters
  // (the last takes two) and 2 after it make 20 units, so the prefix is 40.
  EXPECT_EQ(PrefixOf(reply), expected.size() * 2);
  // Building a u16string from the pointer stops at the first zero unit, so the comparison above
  // says nothing about the prefix; together the checks cover text, length and terminator.
  EXPECT_EQ(reply[expected.size()], u'\0');
  // Released exactly as the library releases it: free() on the prefix address.
  FreeBstr(reply);
}

TEST(ComponentDoubleReplies, QueuedRepliesComeFirstThenTheStandingOne) {
  const ComponentDouble component = LoadComponentCopy();
  component.SetReply("selectSignerEx", "standing");
  component.QueueReply("selectSignerEx", "first");
  component.QueueNullReply("selectSignerEx");
  component.QueueReply("selectSignerEx", "");
  Argument s(u"s");
  std::vector<std::u16string> seen;
  // Three calls use up the queue and two more follow, which shows that the standing reply is not
  // consumed by its first use.
  for (int i = 0; i < 5; ++i) {
    Bstr reply = component.entryPoints().selectSignerEx(s.get(), s.get(), s.get(), 1036);
    // A null reply needs its own marker: a string cannot be built from a null pointer, and "" is a
    // different reply that must stay distinguishable.
    seen.push_back(reply == nullptr ? u"<null>" : std::u16string(reply));
    // Runs for the null reply too, which FreeBstr accepts.
    FreeBstr(reply);
  }
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"first", u"<null>", u"", u"standing", u"standing"}));
}

TEST(ComponentDoubleReplies, UnknownEntryNamesAreRefused) {
  const ComponentDouble component = LoadComponentCopy();
  // Three different refusals: a name that does not exist, a known entry that has no string reply,
  // and a name that differs only in case.
  EXPECT_THROW(component.SetReply("signPkcs2", "{}"), std::runtime_error);
  EXPECT_THROW(component.SetReply("initWeb", "{}"), std::runtime_error);
  EXPECT_THROW(component.SetDelayMs("SignPkcs1", 1), std::runtime_error);
  // The count reports an unknown name by its value, where the setters above throw.
  EXPECT_EQ(component.CallCountOf("nothing"), -1);
}

TEST(ComponentDoubleRecording, KeepsEveryArgumentInOrder) {
  const ComponentDouble component = LoadComponentCopy();
  // U+4E2D is one UTF-16 unit but three UTF-8 bytes, so the two recorded forms of this text differ
  // in length.
  Argument filter(u"//S_CN=\u4E2D//");
  Argument empty(u"");
  // Passes null and an empty string side by side, because the record must tell them apart: the
  // null has no layout to approve, the empty one has prefix 0 and a terminator.
  FreeBstr(component.entryPoints().selectSignerEx(filter.get(), nullptr, empty.get(), 1036));
  // Integers and strings are recorded in separate lists, so the two integers are checked without
  // regard to the string that follows them. The negative value shows that the sign survives.
  FreeBstr(component.entryPoints().CorvaneInvoke(900, -7, filter.get()));

  const auto calls = component.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].entry, "selectSignerEx");
  ASSERT_EQ(calls[0].strings.size(), 3u);
  EXPECT_EQ(calls[0].strings[0].units, u"//S_CN=\u4E2D//");
  EXPECT_EQ(calls[0].strings[0].utf8, "//S_CN=\xE4\xB8\xAD//");
  EXPECT_TRUE(calls[0].strings[0].layoutOk);
  EXPECT_FALSE(calls[0].strings[0].isNull);
  EXPECT_TRUE(calls[0].strings[1].isNull);
  EXPECT_FALSE(calls[0].strings[1].layoutOk);
  EXPECT_FALSE(calls[0].strings[2].isNull);
  EXPECT_TRUE(calls[0].strings[2].layoutOk);
  EXPECT_EQ(calls[0].strings[2].units, u"");
  EXPECT_EQ(calls[0].ints, std::vector<std::int32_t>{1036});
  EXPECT_EQ(calls[1].entry, "CorvaneInvoke");
  EXPECT_EQ(calls[1].ints, (std::vector<std::int32_t>{900, -7}));
  EXPECT_EQ(component.CallCountOf("selectSignerEx"), 1);

  component.Reset();
  EXPECT_EQ(component.CallCount(), 0);
}

TEST(ComponentDoubleRecording, NoticesALengthPrefixThatDisagreesWithTheText) {
  const ComponentDouble component = LoadComponentCopy();
  Bstr wrong = AllocBstr(u"abcd");
  const std::uint32_t shortPrefix = 4;  // two units, while four are there before the terminator
  // Only the prefix is overwritten; the text and its terminator stay whole, so the prefix of 4
  // disagrees with the 8 bytes of text.
  std::memcpy(reinterpret_cast<unsigned char*>(wrong) - sizeof shortPrefix, &shortPrefix, sizeof shortPrefix);
  FreeBstr(component.entryPoints().signPkcs7(wrong, 1));
  FreeBstr(wrong);
  const auto calls = component.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].strings[0].layoutOk);
  // All four units are recorded although the prefix claims two, because the text is read up to its
  // terminator.
  EXPECT_EQ(calls[0].strings[0].units, u"abcd");
}

TEST(ComponentDoubleInitWeb, KeepsItsStringsUntilReset) {
  const ComponentDouble component = LoadComponentCopy();
  // Differs from the default result of 0, so the value returned below must come from this setting.
  component.SetInitWebResult(5);
  // Handed over: the double owns them from here on.
  EXPECT_EQ(component.entryPoints().initWeb(AllocBstr(u"53160947"), AllocBstr(u"VARNOCK")), 5);
  EXPECT_EQ(component.InitWebCount(), 1);
  EXPECT_TRUE(component.InitWebStringsIntact());
  const auto calls = component.CallsOf("initWeb");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].strings[0].utf8, "53160947");
  EXPECT_EQ(calls[0].strings[1].utf8, "VARNOCK");
  component.Reset();  // frees them; the sanitizers see a leak or a double free otherwise
  EXPECT_EQ(component.InitWebCount(), 0);
}

TEST(ComponentDoubleOverlap, CountsSerialisedEntriesThatRunAtOnce) {
  const ComponentDouble component = LoadComponentCopy();
  // Keeps the first call inside long enough for a second one to arrive while it sleeps.
  component.SetDelayMs("signPkcs7", 300);
  std::thread signer([&] {
    Argument data(u"d");
    FreeBstr(component.entryPoints().signPkcs7(data.get(), 1));
  });
  // Waits until the signer thread is counted as inside. Starting the second call earlier could let
  // it finish before the first began, and the maximum would then be 1.
  ASSERT_TRUE(WaitFor([&] { return component.LockedInsideNow() == 1; }));
  Argument data(u"d");
  FreeBstr(component.entryPoints().signPkcs1(data.get(), 257));
  signer.join();
  // The signPkcs7 call raises the counter to 1 and signPkcs1 raises it to 2 before either leaves.
  // The maximum keeps that 2 after both have gone, while the current count returns to 0.
  EXPECT_EQ(component.LockedInsideMax(), 2);
  EXPECT_EQ(component.LockedInsideNow(), 0);
  // Both entries belong to the serialised group, so their overlap shows in the maximum and not in
  // this flag.
  EXPECT_FALSE(component.UnlockedRanDuringLocked());
}

TEST(ComponentDoubleOverlap, StaysAtOneWhenTheCallerSerialises) {
  const ComponentDouble component = LoadComponentCopy();
  // A short stay inside makes the four threads likely to overlap if the caller's lock did not hold
  // them apart.
  component.SetDelayMs("selectSignerEx", 5);
  std::mutex callerLock;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      Argument s(u"s");
      // Declared after the argument, so it is released first; the lock covers the entry point and
      // the release of its reply, and the argument is freed outside it.
      std::lock_guard<std::mutex> lock(callerLock);
      FreeBstr(component.entryPoints().selectSignerEx(s.get(), s.get(), s.get(), 1036));
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(component.LockedInsideMax(), 1);
  EXPECT_FALSE(component.UnlockedRanDuringLocked());
}

TEST(ComponentDoubleOverlap, SeesAnUnserialisedEntryRunWhileASerialisedOneIsInside) {
  const ComponentDouble component = LoadComponentCopy();
  Argument s(u"s");
  // A call with nothing else inside must leave the flag down, which shows that the later result
  // comes from the overlap and not from the call alone.
  FreeBstr(component.entryPoints().CorvaneQueryState(s.get(), s.get()));
  EXPECT_FALSE(component.UnlockedRanDuringLocked());

  component.SetDelayMs("signPkcs1", 300);
  std::thread signer([&] {
    Argument data(u"d");
    FreeBstr(component.entryPoints().signPkcs1(data.get(), 257));
  });
  ASSERT_TRUE(WaitFor([&] { return component.LockedInsideNow() == 1; }));
  // The signer is still in its 300 ms pause, so this call finds the counter at 1 when it starts
  // and raises the flag.
  FreeBstr(component.entryPoints().CorvaneQueryState(s.get(), s.get()));
  signer.join();
  EXPECT_TRUE(component.UnlockedRanDuringLocked());
  // Unserialised entries do not add to the counter, so the maximum stays at 1 despite the overlap.
  EXPECT_EQ(component.LockedInsideMax(), 1);
}

}  // namespace
