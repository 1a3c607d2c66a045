// The comparison's driver for VTK: vtkSTLReader without merging of points (its fastest read) and
// vtkSTLWriter in binary or text form.
#include "PeerMain.h"

#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkSTLWriter.h>
#include <vtkSmartPointer.h>

#include <cstdint>

int main(int argc, char** argv) {
  return zevacompare::PeerMain(
      argc, argv,
      [](const char* input, zevacompare::Measurement& m) {
        m.Start();
        // Creating and configuring the reader is timed here, whereas the write below prepares its
        // reader and writer before Start.
        vtkNew<vtkSTLReader> reader;
        reader->SetFileName(input);
        reader->MergingOff();
        // Setting the file name reads nothing; Update runs the pipeline, and before it the output
        // would hold no cells.
        reader->Update();
        const uint64_t faces = static_cast<uint64_t>(reader->GetOutput()->GetNumberOfCells());
        m.Stop();
        m.Print(faces);
        return faces ? 0 : 1;
      },
      [](const char* input, const char* output, bool binary, zevacompare::Measurement& m) {
        vtkNew<vtkSTLReader> reader;
        reader->SetFileName(input);
        reader->MergingOff();
        reader->Update();
        // The smart pointer keeps its own reference to the mesh, which is still needed for the
        // count after writing.
        vtkSmartPointer<vtkPolyData> mesh = reader->GetOutput();
        vtkNew<vtkSTLWriter> writer;
        writer->SetInputData(mesh);
        writer->SetFileName(output);
        if (binary) writer->SetFileTypeToBinary();
        else writer->SetFileTypeToASCII();
        m.Start();
        // Write returns 1 on success, so any other value prints 0 facets and exits with 1.
        const int written = writer->Write();
        m.Stop();
        m.Print(written == 1 ? static_cast<uint64_t>(mesh->GetNumberOfCells()) : 0);
        return written == 1 ? 0 : 1;
      });
}
