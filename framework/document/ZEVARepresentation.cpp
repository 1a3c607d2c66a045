// The loading of representation libraries, by name, from the folder of the document's library.
#include "ZEVARepresentation.h"

#include "ZEVADocument.h"
#include "ZEVAPlatformLayer.h"

#include <algorithm>
#include <string>

namespace {

bool IsPlainName(const std::string& name) {
  if (name.empty() || name.find("..") != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

// The folder of the module that defines the document's class: the document's virtual table lives
// in that module, so its address names it. Only a module known by an absolute name counts: a
// relative one would be taken from whatever the current folder is now, not from where the module
// was loaded.
std::string DocumentModuleFolder(const ZEVADocument* document) {
  const void* table = *reinterpret_cast<void* const*>(document);
  const std::string path = ZEVAPlatform::ModulePath(table);
  if (!ZEVAPlatform::IsAbsolutePath(path)) return {};
  return ZEVAPlatform::FolderOf(path);
}

void* FindFactory(const char* libraryName, const char* factorySymbol, ZEVADocument* document) {
  if (!libraryName || !factorySymbol || !document || !IsPlainName(libraryName)) return nullptr;
  std::string folder = document->GetRepresentationFolder();
  if (folder.empty()) folder = DocumentModuleFolder(document);
  if (folder.empty()) return nullptr;
  const std::string path = folder + "/" + ZEVAPlatform::LibraryFileName(libraryName);
  // Representation libraries stay loaded for the life of the process: the objects they make may
  // outlive every document.
  return ZEVAPlatform::FindSymbol(ZEVAPlatform::LoadLibraryAt(path), factorySymbol);
}

template <class Representation, class Factory>
ZEVAResult Load(const char* libraryName, const char* factorySymbol, ZEVADocument* document,
                Representation*& representation) {
  representation = nullptr;
  void* symbol = FindFactory(libraryName, factorySymbol, document);
  if (!symbol) return ZEVAResultCode::Failure;
  Representation* made = nullptr;
  const ZEVAResult result = reinterpret_cast<Factory>(symbol)(document, &made);
  representation = made;
  return result;
}

}  // namespace

ZEVAResult ZEVARepresentation::LoadRepresentation(const char* libraryName, const char* factorySymbol,
                                                  ZEVADocument* document, ZEVAExportRepresentation*& representation) {
  return Load<ZEVAExportRepresentation, ZEVAExportRepresentationFactory>(libraryName, factorySymbol, document,
                                                                          representation);
}

ZEVAResult ZEVARepresentation::LoadRepresentation(const char* libraryName, const char* factorySymbol,
                                                  ZEVADocument* document, ZEVAImportRepresentation*& representation) {
  return Load<ZEVAImportRepresentation, ZEVAImportRepresentationFactory>(libraryName, factorySymbol, document,
                                                                          representation);
}
