// A library of many small books for the benchmarks that show a shelf of them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "gfx/Context.h"
#include "gfx/Image.h"

#include "BenchSupport.h"

namespace kvbench {

// A cover-like JPEG: a colour of its own with a light band across it.
inline std::string bandedJpeg(int seed, int width, int height) {
    auto context = gfx::Context::createBitmap(width, height, 1, true, gfx::Origin::TopLeft);
    context->setFillColor(gfx::Color((seed * 37 % 256) / 255.0, (seed * 91 % 256) / 255.0, (seed * 53 % 256) / 255.0));
    context->fillRect(gfx::Rect(0, 0, width, height));
    context->setFillColor(gfx::Color::white(1, 0.8));
    context->fillRect(gfx::Rect(0, height * 0.35, width, height * 0.2));
    const fnd::Data jpeg = context->makeImage()->encodeJPEG(0.85);
    return std::string(jpeg.begin(), jpeg.end());
}

// A one-page PDF: a coloured box and a line of text.
inline void writeOnePagePdf(const std::string& path, int seed) {
    char content[160];
    std::snprintf(content, sizeof content, "%.2f %.2f %.2f rg 20 40 160 220 re f 0 g BT /F1 24 Tf 30 270 Td (Book %d) Tj ET",
                  (seed * 37 % 256) / 255.0, (seed * 91 % 256) / 255.0, (seed * 53 % 256) / 255.0, seed);
    const std::string stream = content;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    writePdfObjects(path, objects);
}

// `count` books in the folder, "Book 0000.cbz", "Book 0001.pdf", ...: CBZ books of three stored
// JPEG pages and one-page PDFs in turn. Returns their paths in that order.
inline std::vector<std::string> writeBookLibrary(const std::string& folder, int count) {
    std::vector<std::string> jpegs, paths;
    for (int i = 0; i < 16; ++i) jpegs.push_back(bandedJpeg(i, 300, 420));
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/Book %04d.%s", i, i % 2 ? "pdf" : "cbz");
        const std::string path = folder + name;
        if (i % 2)
            writeOnePagePdf(path, i);
        else
            writeStoredCbz(path, {jpegs[static_cast<std::size_t>(i) % jpegs.size()]}, 3);
        paths.push_back(path);
    }
    return paths;
}

}  // namespace kvbench
