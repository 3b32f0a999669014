// The in-place sort behind sort_entries, open to any comparison so that tests can watch it.
#pragma once

#include "tariff/entries.hpp"

#include <span>
#include <utility>

namespace costgen {

using entry_compare = int (*)(const cost_entry&, const cost_entry&);

// An introsort of whole records: quicksort with a median-of-three pivot and a three-way
// partition, heapsort when the recursion gets too deep, insertion sort for short runs.
// It compares only two different slots of the span, never a slot with itself or a copy,
// and stays O(n log n) in comparisons whatever the input, all-equal tables included.
void sort_slots(std::span<cost_entry> slots, entry_compare compare);

} // namespace costgen
