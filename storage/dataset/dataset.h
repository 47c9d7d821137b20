// The component layer the program talks to: a dataset with a current
// record, states (browse, edit, insert), typed fields and events. TTable
// serves it from a table; the query dataset will serve the same API.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/dataset/field.h"

namespace kv {

enum class DataSetState { kInactive, kBrowse, kEdit, kInsert };

class TDataSet {
 public:
  using Event = std::function<void(TDataSet&)>;

  explicit TDataSet(std::string name) : name_(std::move(name)) {}
  virtual ~TDataSet() = default;

  const std::string& Name() const { return name_; }
  DataSetState State() const { return state_; }
  bool Active() const { return state_ != DataSetState::kInactive; }

  void Open();
  void Close();
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  virtual uint32_t RecordCount() = 0;
  // 1-based position of the current record, 0 when there is none.
  virtual uint32_t RecNo() = 0;
  bool IsEmpty() { return RecordCount() == 0; }
  // Moves to the record at 1-based position `recNo`; false when there is no
  // such position (the dataset stays where it was).
  bool SetRecNo(uint32_t recNo);

  // Moves to the first record whose fields (names separated by ';') equal
  // the values; options: case-insensitive, partial (prefix) match on text.
  // When none does, the dataset stays on the record it stood on (or, when
  // that one is gone meanwhile, goes to the first).
  bool Locate(const std::string& fieldNames, const std::vector<std::string>& values,
              bool caseInsensitive = false, bool partialKey = false);

  TField& FieldByName(const std::string& name);
  TField* FindField(const std::string& name);
  std::vector<TField>& Fields() { return fields_; }

  void Edit();
  void Insert();
  void Append() { Insert(); }
  void Post();
  void Cancel();
  void Delete();
  void Refresh();

  void DisableControls() { ++disableCount_; }
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  Event BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforePost, AfterPost, BeforeDelete,
      AfterDelete, BeforeEdit, AfterEdit, BeforeInsert, AfterInsert, AfterScroll;
  // Listeners told when the current record or its values change (data sources).
  void AddDataChangeListener(const void* owner, Event listener);
  void RemoveDataChangeListeners(const void* owner);

  // Record access for fields.
  virtual std::vector<uint8_t>& Buffer() = 0;
  virtual const TFieldDefinition& Definition(int field) const = 0;
  virtual std::vector<uint8_t> ReadBlob(int field) = 0;
  virtual void SetBlob(int field, std::vector<uint8_t> content) = 0;
  void FieldChanged();

  // Expires when the dataset is destroyed, so holders of a plain pointer
  // (data sources) can tell whether it still exists.
  std::weak_ptr<void> LifeToken() const { return lifeToken_; }

 protected:
  virtual void DoOpen() = 0;
  virtual void DoClose() = 0;
  virtual bool DoFirst() = 0;
  virtual bool DoLast() = 0;
  virtual bool DoNext() = 0;
  virtual bool DoPrior() = 0;
  virtual void DoEdit() = 0;
  virtual void DoInsert() = 0;
  virtual void DoPost(bool inserting) = 0;
  virtual void DoCancel() = 0;
  virtual void DoDelete() = 0;
  virtual bool DoRefresh() = 0;
  virtual bool HasCurrent() const = 0;
  // Locate's search, for datasets that know a faster way than walking from
  // the first record: moves to the first record (in the dataset's order)
  // for which `currentMatches` holds once it is current, and says whether
  // there was one. `fields` are the ones it reads. Nothing means: walk.
  virtual std::optional<bool> DoLocate(const std::function<bool()>& /*currentMatches*/,
                                       const std::vector<int>& /*fields*/) {
    return std::nullopt;
  }
  // SetRecNo's move, for datasets that reach a position directly; nothing
  // means: walk there from the nearest of first, last and current record.
  virtual std::optional<bool> DoSetRecNo(uint32_t /*recNo*/) { return std::nullopt; }
  // A mark of the current record, and the way back to it (false when it is
  // gone), for the search of Locate to return from.
  virtual std::optional<uint64_t> DoBookmark() = 0;
  virtual bool DoGotoBookmark(uint64_t mark) = 0;

  void CheckActive() const;
  void CheckBrowse();
  void SetPositionFlags(bool found, bool forward);
  void NotifyDataChange();

  std::string name_;
  std::vector<TField> fields_;
  DataSetState state_ = DataSetState::kInactive;
  bool eof_ = true;
  bool bof_ = true;

 private:
  bool WalkToRecNo(uint32_t recNo);

  int disableCount_ = 0;
  bool changePending_ = false;
  std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
  std::vector<std::pair<const void*, Event>> listeners_;
  std::unordered_map<std::string, size_t> fieldIndex_;
  size_t fieldIndexFor_ = 0;
  const TField* fieldIndexOwner_ = nullptr;
};

// Binds a dataset to listeners (Qt models, detail datasets).
class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  void SetDataSet(TDataSet* ds);
  TDataSet* DataSet() const { return dataSetAlive_.expired() ? nullptr : dataSet_; }
  void AddListener(const void* owner, TDataSet::Event listener);
  void RemoveListener(const void* owner);
  std::weak_ptr<void> LifeToken() const { return lifeToken_; }

 private:
  TDataSet* dataSet_ = nullptr;
  std::weak_ptr<void> dataSetAlive_;
  std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
  std::vector<std::pair<const void*, TDataSet::Event>> listeners_;
};

}  // namespace kv
