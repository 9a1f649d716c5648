#pragma once
// Unicode character data for the command-name check, generated from ICU by
// tools/unicode_tables (unicode_tables.cpp). Every table is sorted by its first column.
#include <cstdint>
#include <span>

struct CanonicalDecomposition { char32_t cp, first, second; };  // second 0 for a singleton
struct CombiningClassRange    { char32_t first, last; std::uint8_t ccc; };  // inclusive, class not 0
struct PrimaryComposite       { char32_t first, second, composite; };       // sorted by first, then second
struct LowerCaseMapping       { char32_t cp, first, second; };  // second 0 unless the mapping has two code points

std::span<const CanonicalDecomposition> canonicalDecompositions();  // Hangul syllables excluded
std::span<const CombiningClassRange>    combiningClassRanges();
std::span<const PrimaryComposite>       primaryComposites();        // Hangul excluded, composition exclusions out
std::span<const LowerCaseMapping>       lowerCaseMappings();        // full, unconditional
