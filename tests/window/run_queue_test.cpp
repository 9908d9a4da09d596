#include "window/run_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tvx::window {
namespace {

// The event of a converted file: its line is "<number>. <path>".
ProtocolEvent Numbered(std::int64_t number, std::string path) {
  ProtocolEvent event = ProtocolEvent::Of(ProtocolEvent::Kind::Converted, std::move(path));
  event.Number = number;
  return event;
}

TEST(RunQueueTest, WakesOnceUntilTheWindowTakes) {
  int wakes = 0;
  RunQueue queue([&wakes] { ++wakes; });
  queue.Append(Numbered(1, "a.TVX"));
  queue.Append(Numbered(2, "b.TVX"));
  queue.OnProgress(RunProgress{5, 2, "x/"});
  EXPECT_EQ(wakes, 1);

  RunQueue::Batch batch = queue.Take();
  EXPECT_EQ(batch.Lines, "1. a.TVX\r\n2. b.TVX\r\n");
  ASSERT_TRUE(batch.Progress);
  EXPECT_EQ(batch.Progress->FilesSeen, 5);
  EXPECT_EQ(batch.Progress->FilesConverted, 2);
  EXPECT_EQ(batch.Progress->CurrentFolder, "x/");

  // Taken: nothing left, and the next report wakes again.
  batch = queue.Take();
  EXPECT_TRUE(batch.Lines.empty());
  EXPECT_FALSE(batch.Progress);
  queue.OnProgress(RunProgress{6, 2, "y/"});
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(queue.Take().Progress->CurrentFolder, "y/");
}

TEST(RunQueueTest, ResetDropsWhatAnEarlierRunLeftAndWakesAgain) {
  int wakes = 0;
  RunQueue queue([&wakes] { ++wakes; });
  queue.Append(Numbered(1, "left over"));
  queue.Reset();
  EXPECT_TRUE(queue.Take().Lines.empty());
  queue.Reset();
  queue.Append(Numbered(1, "new"));
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(queue.Take().Lines, "1. new\r\n");
}

TEST(RunQueueTest, NamesThatAreNotUtf8ReadAsCyrillic) {
  RunQueue queue(nullptr);
  // "Схема" in code page 1251.
  queue.Append(Numbered(1, "\xD1\xF5\xE5\xEC\xE0.TVX"));
  EXPECT_EQ(queue.Take().Lines, "1. Схема.TVX\r\n");
  // Only the name that is not UTF-8 is read so, whatever it holds; the line's own text stays.
  queue.Append(ProtocolEvent::Of(ProtocolEvent::Kind::Broken, "папка/x - \xD1.TVX"));
  EXPECT_EQ(queue.Take().Lines, "папка/x - С.TVX - нарушена структура\r\n");
}

// A worker writes many lines while the window takes them whenever woken: every line arrives once,
// in order, and the wake may run the window's side without deadlocking on the queue.
TEST(RunQueueTest, EveryLineOfAWorkerArrivesInOrder) {
  std::mutex mutex;
  std::condition_variable woken;
  int pending = 0;
  RunQueue queue([&] {
    const std::lock_guard lock(mutex);
    ++pending;
    woken.notify_one();
  });
  constexpr int kLines = 2000;
  std::thread worker([&queue] {
    for (int i = 0; i < kLines; ++i)
      queue.Append(Numbered(i, "f"));
    queue.Append(Numbered(0, "end"));
  });
  std::string all;
  while (all.find("0. end\r\n") == std::string::npos) {
    std::unique_lock lock(mutex);
    woken.wait(lock, [&] { return pending > 0; });
    --pending;
    lock.unlock();
    all += queue.Take().Lines;
  }
  worker.join();
  all += queue.Take().Lines;
  std::string expected;
  for (int i = 0; i < kLines; ++i)
    expected += std::to_string(i) + ". f\r\n";
  expected += "0. end\r\n";
  EXPECT_EQ(all, expected);
}

}  // namespace
}  // namespace tvx::window
