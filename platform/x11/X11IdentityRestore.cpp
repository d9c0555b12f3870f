#include "platform/x11/X11IdentityRestore.h"

#include "platform/x11/X11CtmCalls.h"

#include <X11/Xatom.h>

namespace {

bool read_items(const X11CtmCalls& calls, Display* display, Atom ctm, unsigned long output,
                X11CtmCodec::Items& items) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const int status = calls.get_output_property(display, output, ctm, 0, X11CtmCodec::item_count,
                                                 False, False, AnyPropertyType, &actual_type,
                                                 &actual_format, &count, &bytes_after, &data);
    const bool complete = status == Success && actual_format == 32 &&
                          count == X11CtmCodec::item_count && bytes_after == 0 && data;
    if (complete) {
        // Xlib hands format-32 data over as longs.
        const long* words = reinterpret_cast<const long*>(data);
        for (std::size_t i = 0; i < items.size(); ++i) {
            items[i] = static_cast<std::uint32_t>(words[i]);
        }
    }
    if (data) {
        calls.free(data);
    }
    return complete;
}

void write_identity(const X11CtmCalls& calls, Display* display, Atom ctm, unsigned long output) {
    constexpr X11CtmCodec::Items identity = X11CtmCodec::identity();
    long words[X11CtmCodec::item_count] = {};
    for (std::size_t i = 0; i < identity.size(); ++i) {
        words[i] = static_cast<long>(identity[i]);
    }
    calls.change_output_property(display, output, ctm, XA_INTEGER, 32, PropModeReplace,
                                 reinterpret_cast<const unsigned char*>(words),
                                 X11CtmCodec::item_count);
}

bool is_first_record_of_output(const X11IdentityRestore::Record* records, std::size_t index) {
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
        if (records[earlier].output == records[index].output) {
            return false;
        }
    }
    return true;
}

bool was_reported(const X11IdentityRestore::Record* records, std::size_t count,
                  unsigned long output, const X11CtmCodec::Items& items) {
    for (std::size_t i = 0; i < count; ++i) {
        if (records[i].output == output && records[i].items == items) {
            return true;
        }
    }
    return false;
}

void remove_at(X11IdentityRestore::Record* records, std::size_t& count, std::size_t index) {
    for (std::size_t later = index + 1; later < count; ++later) {
        records[later - 1] = records[later];
    }
    --count;
}

} // namespace

bool X11IdentityRestore::remember(Record* records, std::size_t& count, const Record& record) {
    if (was_reported(records, count, record.output, record.items)) {
        return false;
    }
    std::size_t of_output = 0;
    std::size_t second_of_output = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (records[i].output == record.output && ++of_output == 2) {
            second_of_output = i;
        }
    }
    if (of_output >= records_per_output) {
        remove_at(records, count, second_of_output);
    }
    records[count++] = record;
    return true;
}

bool X11IdentityRestore::settle(Record* records, std::size_t& count, unsigned long output,
                                const X11CtmCodec::Items& items) {
    const std::size_t count_before = count;
    std::size_t i = 0;
    while (i < count) {
        if (records[i].output == output && records[i].items != items) {
            remove_at(records, count, i);
        } else {
            ++i;
        }
    }
    return count != count_before;
}

std::size_t X11IdentityRestore::restore(const X11CtmCalls& calls, Display* display,
                                        const Record* records, std::size_t count) {
    // Without the atom no output has ever held a matrix.
    const Atom ctm = calls.intern_atom(display, X11CtmCodec::property_name, True);
    if (ctm == None) {
        return 0;
    }
    constexpr X11CtmCodec::Items identity = X11CtmCodec::identity();
    std::size_t restored = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned long output = records[i].output;
        X11CtmCodec::Items current{};
        if (!is_first_record_of_output(records, i) ||
            !read_items(calls, display, ctm, output, current) || current == identity ||
            !was_reported(records, count, output, current)) {
            continue;
        }
        write_identity(calls, display, ctm, output);
        ++restored;
    }
    return restored;
}
