// The comparison's driver for OpenMesh: IO::read_mesh into a triangle mesh (which merges shared
// vertices, as OpenMesh always does) and IO::write_mesh in binary or text STL.
#include "PeerMain.h"

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

#include <cstdint>

namespace {

using Mesh = OpenMesh::TriMesh_ArrayKernelT<>;

}  // namespace

int main(int argc, char** argv) {
  return zevacompare::PeerMain(
      argc, argv,
      [](const char* input, zevacompare::Measurement& m) {
        m.Start();
        Mesh mesh;
        const bool read = OpenMesh::IO::read_mesh(mesh, input);
        const uint64_t faces = read ? mesh.n_faces() : 0;
        m.Stop();
        m.Print(faces);
        return faces ? 0 : 1;
      },
      [](const char* input, const char* output, bool binary, zevacompare::Measurement& m) {
        Mesh mesh;
        if (!OpenMesh::IO::read_mesh(mesh, input)) return 1;
        const OpenMesh::IO::Options options = binary ? OpenMesh::IO::Options::Binary : OpenMesh::IO::Options::Default;
        m.Start();
        const bool written = OpenMesh::IO::write_mesh(mesh, output, options);
        m.Stop();
        m.Print(written ? mesh.n_faces() : 0);
        return written ? 0 : 1;
      });
}
