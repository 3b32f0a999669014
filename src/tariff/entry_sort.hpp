// The sort behind sort_entries, open to any element and comparison so that tests can watch
// it: an in-place sort of whole records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

namespace costgen {

namespace sort_detail {

using index = std::ptrdiff_t;

// Runs this short are left to insertion sort.
constexpr index short_run = 16;

template <class T, class Compare> struct sorter {
    std::span<T> s;
    Compare compare;

    int cmp(index i, index j) const {
        return compare(s[static_cast<std::size_t>(i)], s[static_cast<std::size_t>(j)]);
    }
    void swap(index i, index j) {
        if (i != j) std::swap(s[static_cast<std::size_t>(i)], s[static_cast<std::size_t>(j)]);
    }

    // Swapping neighbours keeps every comparison between two slots.
    void insertion_sort(index lo, index hi) {
        for (index i = lo + 1; i <= hi; ++i)
            for (index j = i; j > lo && cmp(j - 1, j) > 0; --j)
                swap(j - 1, j);
    }

    void sift_down(index base, index root, index count) {
        for (;;) {
            index child = 2 * root + 1;
            if (child >= count) return;
            if (child + 1 < count && cmp(base + child, base + child + 1) < 0) ++child;
            if (cmp(base + root, base + child) >= 0) return;
            swap(base + root, base + child);
            root = child;
        }
    }

    void heap_sort(index lo, index hi) {
        index count = hi - lo + 1;
        for (index start = count / 2 - 1; start >= 0; --start)
            sift_down(lo, start, count);
        for (index end = count - 1; end > 0; --end) {
            swap(lo, lo + end);
            sift_down(lo, 0, end);
        }
    }

    // Swaps the n slots starting at i with the n slots ending just before end.
    void swap_runs(index i, index end, index n) {
        for (index k = 0; k < n; ++k)
            swap(i + k, end - n + k);
    }

    // Moves the median of the first, middle and last slot to lo.
    void pivot_to_front(index lo, index hi) {
        index mid = lo + (hi - lo) / 2;
        if (cmp(mid, lo) < 0) swap(mid, lo);
        if (cmp(hi, mid) < 0) {
            swap(hi, mid);
            if (cmp(mid, lo) < 0) swap(mid, lo);
        }
        swap(lo, mid);
    }

    void sort(index lo, index hi, int depth) {
        while (hi - lo + 1 > short_run) {
            if (depth-- == 0) {
                heap_sort(lo, hi);
                return;
            }
            pivot_to_front(lo, hi);
            // Three-way partition (Bentley and McIlroy) against the pivot, which stays in
            // slot lo. Entries equal to it gather at both ends and are swapped into the
            // middle afterwards; each is compared once, so a table of duplicates costs one
            // pass. Afterwards [lo, lt) is less, [lt, gt] equal, (gt, hi] greater.
            index a = lo + 1, b = lo + 1, c = hi, d = hi;
            for (;;) {
                int r;
                while (b <= c && (r = cmp(b, lo)) <= 0) {
                    if (r == 0) swap(a++, b);
                    ++b;
                }
                while (b <= c && (r = cmp(c, lo)) >= 0) {
                    if (r == 0) swap(c, d--);
                    --c;
                }
                if (b > c) break;
                swap(b++, c--);
            }
            swap_runs(lo, b, std::min(a - lo, b - a));
            swap_runs(b, hi + 1, std::min(d - c, hi - d));
            index lt = lo + (b - a);
            index gt = hi - (d - c);
            // Recurse into the smaller side, loop on the larger: the stack stays O(log n).
            if (lt - lo < hi - gt) {
                sort(lo, lt - 1, depth);
                lo = gt + 1;
            } else {
                sort(gt + 1, hi, depth);
                hi = lt - 1;
            }
        }
        insertion_sort(lo, hi);
    }
};

} // namespace sort_detail

// An introsort of whole records: quicksort with a median-of-three pivot and a three-way
// partition, heapsort when the recursion gets too deep, insertion sort for short runs.
// It compares only two different slots of the span, never a slot with itself or a copy,
// and stays O(n log n) in comparisons whatever the input, all-equal tables included. A
// template, so that the comparison is inlined into the loops.
template <class T, class Compare> void sort_slots(std::span<T> slots, Compare compare) {
    using sort_detail::index;
    index n = static_cast<index>(slots.size());
    if (n < 2) return;
    int depth = 0;
    for (index k = n; k > 1; k /= 2)
        depth += 2;
    sort_detail::sorter<T, Compare>{slots, compare}.sort(0, n - 1, depth);
}

} // namespace costgen
