/*
 * Builds a PDF file in memory in two passes. The object bodies are collected first, using object
 * numbers worked out from the page index; they are then framed and appended while their byte
 * offsets are recorded. Those offsets fill the cross-reference table, so nothing may be inserted
 * ahead of an object afterwards.
 */
#include "minipdf.h"

#include <cstddef>
#include <cstdio>

namespace minipdf {

std::string MakePdf(const std::vector<Page>& pages) {
  // Objects 1..n without their "n 0 obj" frame: catalog, page tree, then for each page its
  // page object and its content stream.
  std::vector<std::string> objects;
  // Page p is object 3 + 2p and its content stream the next one, so two pages give the kids 3 and
  // 5. The push order below must match.
  const size_t first_page_obj = 3;
  std::string kids;
  for (size_t p = 0; p < pages.size(); ++p)
    kids += std::to_string(first_page_obj + 2 * p) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    " >>");
  for (size_t p = 0; p < pages.size(); ++p) {
    char box[64];
    std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", pages[p].width_pt, pages[p].height_pt);
    const std::string& stream = pages[p].content;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Contents " +
                      std::to_string(first_page_obj + 2 * p + 1) + " 0 R /Resources << >> >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "endstream");
  }

  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    // Each entry must be exactly 20 bytes, including the blank before the newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace minipdf
