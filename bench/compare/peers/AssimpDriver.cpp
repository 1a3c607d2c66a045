// The comparison's driver for assimp: Importer::ReadFile with no post-processing, Exporter::Export
// to its binary ("stlb") and text ("stl") STL exporters.
#include "PeerMain.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstdint>

namespace {

// A null scene, which a failed ReadFile returns, counts as 0. Otherwise the meshes are summed,
// since a scene can hold several: two of 10 and 2 faces give 12.
uint64_t Faces(const aiScene* scene) {
  uint64_t faces = 0;
  if (scene)
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) faces += scene->mMeshes[i]->mNumFaces;
  return faces;
}

}  // namespace

int main(int argc, char** argv) {
  return zevacompare::PeerMain(
      argc, argv,
      [](const char* input, zevacompare::Measurement& m) {
        m.Start();
        // Built after Start, so the importer's own setup is part of the measured read.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(input, 0);
        const uint64_t faces = Faces(scene);
        m.Stop();
        m.Print(faces);
        return faces ? 0 : 1;
      },
      [](const char* input, const char* output, bool binary, zevacompare::Measurement& m) {
        // The importer owns the scene, so it has to stay alive until Export and the later Faces
        // call are done with it.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(input, 0);
        if (!scene) return 1;
        Assimp::Exporter exporter;
        m.Start();
        const aiReturn result = exporter.Export(scene, binary ? "stlb" : "stl", output);
        m.Stop();
        // The count comes from the scene in memory, after the clock stops, not from the written
        // file.
        m.Print(result == aiReturn_SUCCESS ? Faces(scene) : 0);
        return result == aiReturn_SUCCESS ? 0 : 1;
      });
}
