#pragma once
// Pieces that pass every call to another file system, file or folder: the base of decorators
// that change only a few calls of the one beneath them (a dry run, the test file systems).

#include <memory>
#include <utility>
#include <vector>

#include "base/file_system.h"

namespace tvx {

class ForwardingFileHandle : public FileHandle {
 public:
  explicit ForwardingFileHandle(std::unique_ptr<FileHandle> inner) : inner_(std::move(inner)) {}

  int Read(char* data, std::size_t size, std::size_t& got) override {
    return inner_->Read(data, size, got);
  }
  int Write(const char* data, std::size_t size) override { return inner_->Write(data, size); }
  int Sync() override { return inner_->Sync(); }
  int Close() override { return inner_->Close(); }
  int Stat(FileInfo& info) override { return inner_->Stat(info); }
  int SetOwner(std::uint32_t owner, std::uint32_t group) override {
    return inner_->SetOwner(owner, group);
  }
  int SetMode(std::uint32_t mode) override { return inner_->SetMode(mode); }
  int SetTimes(const timespec& access, const timespec& write) override {
    return inner_->SetTimes(access, write);
  }
  // The file beneath copies from the file beneath `original`: only the innermost handles know
  // how to reach each other's files.
  int CopyAccessFrom(FileHandle& original) override {
    return inner_->CopyAccessFrom(Innermost(original));
  }

  bool MayHaveExtendedAttributes() override { return inner_->MayHaveExtendedAttributes(); }
  int AttributesUnlisted() override { return inner_->AttributesUnlisted(); }

  static FileHandle& Innermost(FileHandle& handle) {
    FileHandle* h = &handle;
    while (auto* forwarding = dynamic_cast<ForwardingFileHandle*>(h))
      h = forwarding->inner_.get();
    return *h;
  }

 protected:
  FileHandle& Inner() { return *inner_; }

 private:
  std::unique_ptr<FileHandle> inner_;
};

class ForwardingFolderHandle : public FolderHandle {
 public:
  explicit ForwardingFolderHandle(std::unique_ptr<FolderHandle> inner) : inner_(std::move(inner)) {}

  // A decorator that must see the calls in the folders below wraps this one's result too.
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) override {
    return inner_->OpenFolder(name, code);
  }
  int List(std::vector<FolderEntry>& entries) override { return inner_->List(entries); }
  int ReadLink(const std::string& name, std::string& target) override {
    return inner_->ReadLink(name, target);
  }
  int StatFolder(FileInfo& info) override { return inner_->StatFolder(info); }
  int AskVolume(VolumeInfo& volume) override { return inner_->AskVolume(volume); }

  std::unique_ptr<FileHandle> OpenRead(const std::string& name, int& code) override {
    return inner_->OpenRead(name, code);
  }
  std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                        int& code) override {
    return inner_->CreateNew(name, mode, code);
  }
  int Stat(const std::string& name, FileInfo& info) override { return inner_->Stat(name, info); }
  int Rename(const std::string& from, const std::string& to) override {
    return inner_->Rename(from, to);
  }
  int Replace(const std::string& from, const std::string& to, FileHandle& replaced) override {
    return inner_->Replace(from, to, ForwardingFileHandle::Innermost(replaced));
  }
  int Remove(const std::string& name) override { return inner_->Remove(name); }
  int LinkFile(FileHandle& file, const std::string& name) override {
    return inner_->LinkFile(ForwardingFileHandle::Innermost(file), name);
  }
  int CreateFolder(const std::string& name) override { return inner_->CreateFolder(name); }
  int Sync() override { return inner_->Sync(); }
  // A decorator that must see the calls in the folder made wraps its result too.
  std::unique_ptr<FolderHandle> CreatePrivateFolder(const std::string& name, int& code) override {
    return inner_->CreatePrivateFolder(name, code);
  }
  int RemoveFolder(const std::string& name) override { return inner_->RemoveFolder(name); }
  // The source is passed on as it is, each layer's own handle of it still reachable (Layer): only
  // the file system beneath all decorators reaches its own (Innermost).
  int MoveIn(FolderHandle& source, const std::string& from, const std::string& to) override {
    return inner_->MoveIn(source, from, to);
  }
  int ExchangeWith(FolderHandle& source, const std::string& from, const std::string& to) override {
    return inner_->ExchangeWith(source, from, to);
  }
  int StatFresh(const std::string& name, FileInfo& info) override {
    return inner_->StatFresh(name, info);
  }

  // As ForwardingFileHandle::Innermost: a move between two folders reaches the innermost ones.
  static FolderHandle& Innermost(FolderHandle& handle) {
    FolderHandle* h = &handle;
    while (auto* forwarding = dynamic_cast<ForwardingFolderHandle*>(h))
      h = forwarding->inner_.get();
    return *h;
  }
  // The first handle of type T on the way from `handle` to the innermost one; null for none.
  template <typename T>
  static T* Layer(FolderHandle& handle) {
    FolderHandle* h = &handle;
    for (;;) {
      if (auto* found = dynamic_cast<T*>(h))
        return found;
      auto* forwarding = dynamic_cast<ForwardingFolderHandle*>(h);
      if (forwarding == nullptr)
        return nullptr;
      h = forwarding->inner_.get();
    }
  }

 protected:
  FolderHandle& Inner() { return *inner_; }

 private:
  std::unique_ptr<FolderHandle> inner_;
};

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}
  // Made from another forwarding file system, one must wrap it. A copy would pass every call to
  // the other's inner file system and skip the other silently, and the copy constructor is the
  // closer match, so it is ruled out.
  ForwardingFileSystem(const ForwardingFileSystem&) = delete;
  ForwardingFileSystem& operator=(const ForwardingFileSystem&) = delete;

  std::unique_ptr<FileHandle> OpenRead(const std::string& path, int& code) override {
    return inner_.OpenRead(path, code);
  }
  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override {
    return inner_.OpenWrite(path, code);
  }
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
    return inner_.OpenFolder(path, code);
  }
  int Stat(const std::string& path, FileInfo& info) override { return inner_.Stat(path, info); }
  int RealPath(const std::string& path, std::string& resolved) override {
    return inner_.RealPath(path, resolved);
  }
  std::size_t HandlesLeft() override { return inner_.HandlesLeft(); }

 protected:
  FileSystem& Inner() { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace tvx
