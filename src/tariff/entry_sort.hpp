// The sorts behind sort_entries, open to any element and comparison so that tests can watch
// them: an in-place sort of whole records, and a sort of distinct items that stops at a tie.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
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

namespace sort_detail {

// What a sort of distinct items found.
enum class tie_free { sorted, tie, too_far_off };

// A merge sort that gives up at the first tie, after an insertion sort for items that are
// nearly in order. The merge runs go back and forth between the two arrays instead of being
// copied back.
template <class T, class Compare> struct tie_free_sorter {
    Compare compare;

    // Runs this short are sorted by insertion in place.
    static constexpr std::size_t short_run = 6;

    // Stops as too_far_off once it would move an item past more than `moves` others in all.
    tie_free insertion_sort(T* a, std::size_t lo, std::size_t hi, std::size_t moves) {
        for (std::size_t i = lo + 1; i < hi; ++i) {
            T item = a[i];
            std::size_t j = i;
            for (; j > lo; --j) {
                int r = compare(a[j - 1], item);
                if (r == 0) return tie_free::tie;
                if (r < 0) break;
                if (moves-- == 0) {
                    a[j] = item;
                    return tie_free::too_far_off;
                }
                a[j] = a[j - 1];
            }
            a[j] = item;
        }
        return tie_free::sorted;
    }

    // Sorts from[lo, hi) into to[lo, hi); both hold the same items in the same order on entry.
    bool sort(T* from, T* to, std::size_t lo, std::size_t hi) {
        if (hi - lo <= short_run)
            return insertion_sort(to, lo, hi, std::numeric_limits<std::size_t>::max()) ==
                   tie_free::sorted;
        std::size_t mid = lo + (hi - lo) / 2;
        return sort(to, from, lo, mid) && sort(to, from, mid, hi) && merge(from, to, lo, mid, hi);
    }

    bool merge(const T* from, T* to, std::size_t lo, std::size_t mid, std::size_t hi) {
        const T *i = from + lo, *i_end = from + mid, *j = from + mid, *j_end = from + hi;
        T* k = to + lo;
        while (i != i_end && j != j_end) {
            int r = compare(*i, *j);
            if (r == 0) return false;
            *k++ = r < 0 ? *i++ : *j++;
        }
        std::copy(i, i_end, k);
        std::copy(j, j_end, k + (i_end - i));
        return true;
    }
};

} // namespace sort_detail

// Sorts `items` by `compare` (negative, zero or positive), using `spare`, of the same size,
// on the way. Returns false as soon as two items compare equal, leaving `items` unfinished:
// only an order without ties is the one order of its items. Items nearly in order cost an
// insertion sort, about one comparison per item and one per item out of place; once that
// has moved items past as many others as there are items, a merge sort takes over, so any
// order costs O(n log n) comparisons.
template <class T, class Compare>
bool sort_without_ties(std::span<T> items, std::span<T> spare, Compare compare) {
    using sort_detail::tie_free;
    sort_detail::tie_free_sorter<T, Compare> sorter{compare};
    tie_free nearly = sorter.insertion_sort(items.data(), 0, items.size(), items.size());
    if (nearly != tie_free::too_far_off) return nearly == tie_free::sorted;
    std::copy(items.begin(), items.end(), spare.begin());
    return sorter.sort(spare.data(), items.data(), 0, items.size());
}

// Moves the records so that slot i then holds what order[i] pointed to: each record is moved
// once, and once more for each cycle of the permutation. `order`, pointers into `slots`, is
// used up on the way.
template <class T> void apply_order(std::span<T> slots, std::span<const T*> order) {
    T* base = slots.data();
    for (std::size_t start = 0; start < slots.size(); ++start) {
        if (order[start] == base + start) continue;
        T held = base[start];
        std::size_t to = start;
        for (;;) {
            auto from = static_cast<std::size_t>(order[to] - base);
            order[to] = base + to;
            if (from == start) break;
            base[to] = base[from];
            to = from;
        }
        base[to] = held;
    }
}

} // namespace costgen
