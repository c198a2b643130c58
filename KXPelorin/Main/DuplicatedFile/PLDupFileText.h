#pragma once

#include <QString>

#include <cstdint>
#include <string>

class PLFileObject;

// Lookups in the page's own table and the readable size texts of the page.
namespace dupfile {

QString text(const std::string& key);
QString sizeText(std::uint64_t bytes);
// The pattern the large-file table gives for "yyyy-MM-dd".
QString datePattern();
// The copy's last-used date, else its modification date, in that pattern; "--" without either.
QString dateText(const PLFileObject& file);
QString dateText(const PLFileObject& file, const QString& pattern);

}  // namespace dupfile
