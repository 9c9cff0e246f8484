#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <string_view>

// The one way between the program's 8-bit texts (names, folders, reasons) and Qt's strings,
// for every widget of the window and the dialogs. File names decode as the system does, so a
// folder chosen in a dialog comes back byte for byte.
inline QString FromBytes(std::string_view strBytes) {
  return QFile::decodeName(QByteArray(strBytes.data(), static_cast<qsizetype>(strBytes.size())));
}

inline std::string ToBytes(const QString& str) {
  return QFile::encodeName(str).toStdString();
}
