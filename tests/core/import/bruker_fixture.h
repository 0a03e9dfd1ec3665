// Writes Bruker BES3T (.DSC/.DTA, .XGF/.YGF) and ESP/WinEPR (.par/.spc) data
// sets from known numbers, for the readers' round-trip and bad-input tests.
#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace bruker_fixture {

// The numbers in a binary type of either format: 'C' int8, 'S' int16,
// 'I' int32, 'F' float32, 'D' float64; each must be exact in that type.
std::string encode(const std::vector<double>& numbers, char type, bool big_endian);

struct Bes3tSet {
    char irfmt = 'D';
    bool big_endian = true;
    bool write_bseq = true;  // BSEQ absent means big-endian
    std::vector<std::string> ikkf{"REAL"};  // one kind per value of a point
    long long xpts = 0;  // 0: the count of numbers per slice
    long long ypts = 1;  // YPTS written only when not 1
    long long zpts = 1;
    double xmin = 3300.0;
    double xwid = 200.0;
    std::string xnam = "Field";
    std::string xuni = "G";
    std::vector<double> x_values;  // non-empty: an IGD axis in .XGF
    char xfmt = 'D';
    std::vector<double> y_values;  // non-empty: an IGD y axis in .YGF
    std::vector<double> numbers;  // file order: x fastest, the values of a point together
    std::string extra;  // more descriptor lines (#SPL, #DSL, ...)
    std::string mhl;  // free text after #MHL
};

std::string bes3t_descriptor(const Bes3tSet& set);

// Writes dir/stem + dsc_ext, dir/stem + dta_ext (and the axis files); returns
// the descriptor's path.
QString write_bes3t(const QString& dir, const QString& stem, const Bes3tSet& set,
                    const QString& dsc_ext = QStringLiteral(".DSC"), const QString& dta_ext = QStringLiteral(".DTA"));

struct EspSet {
    bool winepr = true;  // a DOS key, float32 little-endian; else int32 big-endian
    std::vector<std::pair<std::string, std::string>> par;  // besides DOS
    std::string line_end = "\r\n";
    std::vector<double> numbers;
};

std::string esp_parameters(const EspSet& set);
// Writes dir/stem.par and dir/stem.spc; returns the .spc path.
QString write_esp(const QString& dir, const QString& stem, const EspSet& set);

void write_file(const QString& path, const std::string& bytes);

}  // namespace bruker_fixture
