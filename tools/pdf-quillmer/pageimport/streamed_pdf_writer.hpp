// A PDF written to its file object by object, as the objects are made, instead of held whole
// in a qpdf document until one write at the end.
//
// The sheet writer makes tens of thousands of pages and forms that nothing reads again once
// written; held in qpdf they cost a kilobyte or more each until QPDFWriter ran. Here they go to
// the file as text the moment they are finished, and only their offsets stay. Objects copied
// from the sources (resources, annotations, layers) still live in a qpdf document, because
// later steps read and change them; they are written at the end, each under a number of this
// file given the first time anything refers to it, with their stream data as stored (filters
// and parameters kept, so nothing is decoded).
//
// The file has a classic cross-reference table and no object streams, as the page writer's
// importer reads. Write failures throw std::system_error with the call's errno. Thread rules:
// one writer, its file and its document belong to one task.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/file_descriptor.hpp"

namespace tarvex::pageimport {

class StreamedPdfWriter {
 public:
  // Creates or truncates `path` and writes the header. Throws std::system_error.
  explicit StreamedPdfWriter(const std::filesystem::path& path);
  StreamedPdfWriter(const StreamedPdfWriter&) = delete;
  StreamedPdfWriter& operator=(const StreamedPdfWriter&) = delete;
  ~StreamedPdfWriter();

  // A new object number of the file; the object must be written before finish.
  int allocate();
  // The file's number for object `og` of the document, given on first ask; the object is
  // written from the document by writeReached unless it was given with alias.
  int numberOf(QPDFObjGen og);
  // Makes references to `og` name object `number` of the file, written by the caller.
  void alias(QPDFObjGen og, int number);

  // `value` as PDF text, references renumbered into the file's numbers; an indirect object is
  // named by its reference.
  std::string unparse(QPDFObjectHandle value);
  // "n 0 R" of the file's object `number`.
  static std::string ref(int number);
  // The text of a number as a dictionary or array holds it: at most five decimals, no
  // trailing zeros.
  static std::string real(double value);
  // `data` compressed for a stream under /FlateDecode.
  static std::string flate(std::string_view data);

  // `body` (a whole object's text) as object `number`.
  void writeObject(int number, std::string_view body);
  // A stream: `dict` is the dictionary's entries without "<<", ">>" and /Length.
  void writeStream(int number, std::string_view dict, std::string_view data);

  // Writes every object of `doc` that was referred to and not yet written, and what those refer
  // to in turn.
  void writeReached(QPDF& doc);

  // Writes the cross-reference table and the trailer naming `root`, raises the header's version
  // to `version` ("1.5") when that is newer, and closes the file; its mode is the caller's to
  // give. Throws std::system_error.
  void finish(int root, std::string_view version);

 private:
  void put(std::string_view bytes);
  void flush();
  void writeAll(std::string_view bytes);
  void unparseInto(std::string& out, QPDFObjectHandle value, int depth);
  // The entries of `dict` (a dictionary at `depth`) but `skip`, each as " /Key value".
  void entriesInto(std::string& out, QPDFObjectHandle dict, int depth, std::string_view skip);
  void writeFromDocument(QPDF& doc, QPDFObjGen og, int number);

  FileDescriptor fd_;
  std::string buffer_;
  int64_t offset_ = 0;            // bytes written so far, buffered ones included
  std::vector<int64_t> offsets_;  // by object number - 1; -1: not written
  std::map<QPDFObjGen, int> numbers_;
  std::vector<std::pair<QPDFObjGen, int>> pending_;  // numbered, still to write from the document
};

}  // namespace tarvex::pageimport
