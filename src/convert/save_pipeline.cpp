/*
 * Hands saves to one worker thread and turns their outcomes into protocol lines in run order. Save
 * appends an item to items_ and queues a pointer to it in toCommit_; Work commits it without the
 * lock, then stores the outcome under mutex_. The feeding calls run Drain, which takes resolved
 * items off the front. A failure is held twice: failed_ makes the worker cancel later saves, while
 * failure_ is set once Drain reaches the failed item in its turn.
 */
#include "convert/save_pipeline.h"

#include <exception>
#include <utility>
#include <vector>

#include "convert/folder_run.h"
#include "convert/protocol_lines.h"
#include "convert/protocol_sink.h"

namespace tvx {

// A depth of 0 becomes 1, since Save waits for unresolved_ < depth_, which no count could meet at
// 0.
SavePipeline::SavePipeline(ProtocolSink& protocol, std::size_t depth)
    : protocol_(protocol), depth_(depth == 0 ? 1 : depth) {
  worker_ = std::thread([this] { Work(); });
}

SavePipeline::~SavePipeline() {
  {
    const std::lock_guard lock(mutex_);
    abandon_ = true;
    closing_ = true;
  }
  workReady_.notify_all();
  if (worker_.joinable())
    worker_.join();
}

void SavePipeline::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [this] { return closing_ || !toCommit_.empty(); });
    // Finish sets only closing_, so queued saves are still committed before the loop ends; the
    // destructor adds abandon_, which ends it with saves still queued.
    if (closing_ && (abandon_ || toCommit_.empty()))
      break;
    Item* item = toCommit_.front();
    toCommit_.pop_front();
    const bool cancel = failed_;
    lock.unlock();

    // The disk work goes on without the lock, so the run can go on meanwhile. The item stays where
    // it is: the run takes an item off the list only once it is resolved.
    State status = State::Done;
    std::string error;
    LeftAloneError::Reason reason{};
    int code = 0;
    if (cancel) {
      item->Pending->Abandon();
      status = State::Cancelled;
    } else {
      try {
        if (item->Write)
          item->Pending->Write(item->Write);
        item->Pending->Commit();
      } catch (const LeftAloneError& e) {
        status = State::LeftAlone;
        reason = e.Why();
      } catch (const IoError& e) {
        status = State::Failed;
        error = e.what();
        code = e.Code();
      } catch (const std::exception& e) {
        status = State::Failed;
        error = e.what();
      }
    }
    // What the writer holds (a whole sheet) is freed here, off the run's thread.
    item->Write = nullptr;

    lock.lock();
    item->Status = status;
    item->Error = std::move(error);
    item->Reason = reason;
    item->Code = code;
    if (status == State::Failed)
      failed_ = true;
    // Cancelled saves count down too, or Settle and Finish would wait forever after a failure.
    --unresolved_;
    resolved_.notify_all();
  }
  // Saves that were never taken up are abandoned: their originals stay as they were.
  std::vector<Item*> left(toCommit_.begin(), toCommit_.end());
  toCommit_.clear();
  lock.unlock();
  for (Item* item : left)
    item->Pending->Abandon();
  lock.lock();
  for (Item* item : left)
    item->Status = State::Cancelled;
  unresolved_ -= left.size();
  resolved_.notify_all();
}

// Stops at the first save still Waiting, so a finished save behind it stays unwritten. With
// committed_ at 4, a Done item gives its note, then "5. <path>". Once failure_ is set, later items
// are removed without a line.
void SavePipeline::Drain(std::unique_lock<std::mutex>& lock) {
  std::vector<std::string> lines;
  while (!items_.empty()) {
    Item& front = items_.front();
    if (front.Pending && front.Status == State::Waiting)
      break;
    if (!failure_) {
      if (!front.Pending) {
        lines.push_back(ShownLine(std::move(front.Text)));
      } else if (front.Status == State::Done) {
        if (!front.Note.empty()) {
          ++adjusted_;
          lines.push_back(ShownLine(std::move(front.Note)));
        }
        ++committed_;
        lines.push_back(std::to_string(committed_) + ". " + ShownLine(std::move(front.Text)));
      } else if (front.Status == State::LeftAlone) {
        ++leftAlone_;
        lines.push_back(ShownLine(LeftAloneLine(front.Text, front.Reason)));
      } else if (front.Status == State::Failed) {
        failure_.emplace(Failure{std::move(front.Text), std::move(front.Error), front.Code});
      }
    }
    items_.pop_front();
  }
  if (lines.empty())
    return;
  // The lines are already copied out, so the worker can store outcomes while the protocol is
  // written.
  lock.unlock();
  for (const std::string& line : lines)
    protocol_.AppendLine(line);
  lock.lock();
}

// failure_ is never cleared, so each later call raises it again.
void SavePipeline::RaiseFailure() {
  if (failure_)
    throw RunError(failure_->Path, failure_->Message, failure_->Code);
}

void SavePipeline::Line(std::string line) {
  std::unique_lock lock(mutex_);
  Drain(lock);
  if (failure_)
    return;  // nothing after a failed save appears
  if (items_.empty()) {
    lock.unlock();
    protocol_.AppendLine(ShownLine(std::move(line)));
    return;
  }
  Item item;
  item.Text = std::move(line);
  items_.push_back(std::move(item));
}

void SavePipeline::Save(std::string path, PendingSave save, std::string note, FileWriter write) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Runs again after each wait, so a failure that freed the place is raised before the new save
    // is queued.
    Drain(lock);
    RaiseFailure();
    if (unresolved_ < depth_)
      break;
    resolved_.wait(lock, [this] { return unresolved_ < depth_; });
  }
  Item item;
  item.Text = std::move(path);
  item.Note = std::move(note);
  item.Pending.emplace(std::move(save));
  item.Write = std::move(write);
  item.Status = State::Waiting;
  items_.push_back(std::move(item));
  // The pointer stays valid because a std::list doesn't move its elements when others are added or
  // removed.
  toCommit_.push_back(&items_.back());
  ++unresolved_;
  workReady_.notify_one();
}

void SavePipeline::Poll() {
  std::unique_lock lock(mutex_);
  Drain(lock);
  RaiseFailure();
}

void SavePipeline::Settle() {
  std::unique_lock lock(mutex_);
  resolved_.wait(lock, [this] { return unresolved_ == 0; });
  Drain(lock);
  RaiseFailure();
}

void SavePipeline::Finish() {
  std::unique_lock lock(mutex_);
  resolved_.wait(lock, [this] { return unresolved_ == 0; });
  Drain(lock);
  // Nothing is unresolved by now, so the worker leaves its loop with an empty queue, and it is
  // joined before a failure is raised.
  closing_ = true;
  lock.unlock();
  workReady_.notify_all();
  if (worker_.joinable())
    worker_.join();
  RaiseFailure();
}

}  // namespace tvx
