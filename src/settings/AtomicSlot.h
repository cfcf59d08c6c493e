#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "settings/SettingsRecord.h"

namespace osmi {

// A value whose every get and set is indivisible with respect to the others.
template <class T>
class AtomicSlot {
 public:
  AtomicSlot() = default;
  explicit AtomicSlot(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// A store property holding one record: the store walks its sections through
// this base without knowing the record classes.
class RecordSlotBase {
 public:
  virtual ~RecordSlotBase() = default;
  virtual std::shared_ptr<SettingsRecord> record() const = 0;
  virtual void clear() = 0;
};

// Starts out holding a record made with its `init`.
template <class Record>
class RecordSlot : public RecordSlotBase {
 public:
  RecordSlot() : slot_(std::make_shared<Record>()) {}

  std::shared_ptr<Record> get() const { return slot_.get(); }
  void set(std::shared_ptr<Record> record) { slot_.set(std::move(record)); }

  std::shared_ptr<SettingsRecord> record() const override { return slot_.get(); }
  void clear() override { slot_.set(nullptr); }

 private:
  AtomicSlot<std::shared_ptr<Record>> slot_;
};

}  // namespace osmi
