#include "core/macro/MacroValue.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Lamvex {
namespace client {

namespace {

// Integer arithmetic wraps around like two's complement: computed in 64 bits
// and cut back to 32, so no operation is undefined.
int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

[[noreturn]] void throw_range(const std::string &message, size_t start, size_t end)
{
    throw MacroSemanticError(message, start, end);
}

} // namespace

MacroValue MacroValue::make_bool(bool v, size_t s0, size_t s1)
{
    MacroValue e;
    e.set_bool(v);
    e.start = s0;
    e.end = s1;
    return e;
}

MacroValue MacroValue::make_int(int32_t v, size_t s0, size_t s1)
{
    MacroValue e;
    e.set_int(v);
    e.start = s0;
    e.end = s1;
    return e;
}

MacroValue MacroValue::make_double(double v, size_t s0, size_t s1)
{
    MacroValue e;
    e.set_double(v);
    e.start = s0;
    e.end = s1;
    return e;
}

MacroValue MacroValue::make_string(std::string v, size_t s0, size_t s1)
{
    MacroValue e;
    e.set_string(std::move(v));
    e.start = s0;
    e.end = s1;
    return e;
}

void MacroValue::reset()
{
    kind = TYPE_EMPTY;
    s.clear();
}

void MacroValue::set_bool(bool v)
{
    s.clear();
    kind = TYPE_BOOL;
    b = v;
}

void MacroValue::set_int(int32_t v)
{
    s.clear();
    kind = TYPE_INT;
    i = v;
}

void MacroValue::set_double(double v)
{
    s.clear();
    kind = TYPE_DOUBLE;
    d = v;
}

void MacroValue::set_string(std::string v)
{
    kind = TYPE_STRING;
    s = std::move(v);
}

std::string macro_double_to_string(double v)
{
    // to_chars in the general form with precision 6 is printf's "%g" in the
    // "C" locale, which is what a default output stream prints.
    char buf[64];
    std::to_chars_result res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

std::string MacroValue::to_string() const
{
    switch (kind) {
    case TYPE_BOOL: return b ? "true" : "false";
    case TYPE_INT: return std::to_string(i);
    case TYPE_DOUBLE: return macro_double_to_string(d);
    case TYPE_STRING: return s;
    case TYPE_EMPTY: break;
    }
    return std::string();
}

void MacroValue::throw_error(const std::string &message) const { throw_range(message, start, end); }

MacroValue &MacroValue::add(const MacroValue &rhs)
{
    if (kind == TYPE_EMPTY)
        return *this;
    if (kind == TYPE_STRING) {
        s += rhs.to_string();
    } else if (rhs.kind == TYPE_STRING) {
        std::string text = this->to_string() + rhs.s;
        this->set_string(std::move(text));
    } else if (kind == TYPE_BOOL) {
        this->throw_error("Cannot add non-numeric types.");
    } else if (!rhs.numeric()) {
        rhs.throw_error("Cannot add non-numeric types.");
    } else if (kind == TYPE_INT && rhs.kind == TYPE_INT) {
        i = wrap32(int64_t(i) + int64_t(rhs.i));
    } else {
        this->set_double(this->as_double() + rhs.as_double());
    }
    end = rhs.end;
    return *this;
}

MacroValue &MacroValue::sub(const MacroValue &rhs)
{
    if (kind == TYPE_EMPTY)
        return *this;
    if (!this->numeric())
        this->throw_error("Cannot subtract non-numeric types.");
    if (!rhs.numeric())
        rhs.throw_error("Cannot subtract non-numeric types.");
    if (kind == TYPE_INT && rhs.kind == TYPE_INT)
        i = wrap32(int64_t(i) - int64_t(rhs.i));
    else
        this->set_double(this->as_double() - rhs.as_double());
    end = rhs.end;
    return *this;
}

MacroValue &MacroValue::mul(const MacroValue &rhs)
{
    if (kind == TYPE_EMPTY)
        return *this;
    if (!this->numeric())
        this->throw_error("Cannot multiply with non-numeric type.");
    if (!rhs.numeric())
        rhs.throw_error("Cannot multiply with non-numeric type.");
    if (kind == TYPE_INT && rhs.kind == TYPE_INT)
        i = wrap32(int64_t(i) * int64_t(rhs.i));
    else
        this->set_double(this->as_double() * rhs.as_double());
    end = rhs.end;
    return *this;
}

namespace {

void check_division(const MacroValue &lhs, const MacroValue &rhs)
{
    if (!lhs.numeric())
        lhs.throw_error("Cannot divide a non-numeric type.");
    if (!rhs.numeric())
        rhs.throw_error("Cannot divide with a non-numeric type.");
    if ((rhs.kind == MacroValue::TYPE_INT && rhs.i == 0) || (rhs.kind == MacroValue::TYPE_DOUBLE && rhs.d == 0.))
        rhs.throw_error("Division by zero");
}

} // namespace

MacroValue &MacroValue::div(const MacroValue &rhs)
{
    if (kind == TYPE_EMPTY)
        return *this;
    check_division(*this, rhs);
    if (kind == TYPE_INT && rhs.kind == TYPE_INT)
        // The one quotient outside the int range (the smallest int by -1) wraps to itself.
        i = wrap32(int64_t(i) / int64_t(rhs.i));
    else
        this->set_double(this->as_double() / rhs.as_double());
    end = rhs.end;
    return *this;
}

MacroValue &MacroValue::mod(const MacroValue &rhs)
{
    if (kind == TYPE_EMPTY)
        return *this;
    check_division(*this, rhs);
    if (kind == TYPE_INT && rhs.kind == TYPE_INT)
        i = wrap32(int64_t(i) % int64_t(rhs.i));
    else
        this->set_double(std::fmod(this->as_double(), rhs.as_double()));
    end = rhs.end;
    return *this;
}

MacroValue &MacroValue::compare(const MacroValue &rhs, char op, bool invert)
{
    if (kind == TYPE_EMPTY)
        return *this;
    bool outcome = false;
    if (this->numeric() && rhs.numeric()) {
        if (kind == TYPE_INT && rhs.kind == TYPE_INT) {
            outcome = op == '=' ? i == rhs.i : op == '<' ? i < rhs.i : i > rhs.i;
        } else {
            double l = this->as_double();
            double r = rhs.as_double();
            outcome = op == '=' ? std::abs(l - r) < macro_equality_tolerance : op == '<' ? l < r : l > r;
        }
    } else if (kind == TYPE_BOOL && rhs.kind == TYPE_BOOL) {
        if (op != '=')
            throw_range("Cannot compare the types.", start, rhs.end);
        outcome = b == rhs.b;
    } else if (kind == TYPE_STRING || rhs.kind == TYPE_STRING) {
        // Byte-wise comparison of unsigned bytes: std::string::compare does that.
        int c = this->to_string().compare(rhs.to_string());
        outcome = op == '=' ? c == 0 : op == '<' ? c < 0 : c > 0;
    } else {
        throw_range("Cannot compare the types.", start, rhs.end);
    }
    this->set_bool(invert ? !outcome : outcome);
    return *this;
}

MacroValue &MacroValue::logical(const MacroValue &rhs, char op)
{
    if (kind == TYPE_EMPTY)
        return *this;
    if (kind != TYPE_BOOL || rhs.kind != TYPE_BOOL)
        throw_range("Cannot apply logical operation to non-boolean operators.", start, rhs.end);
    b = op == '&' ? (b && rhs.b) : (b || rhs.b);
    return *this;
}

MacroValue &MacroValue::unary_minus(size_t op_start)
{
    switch (kind) {
    case TYPE_EMPTY: break;
    case TYPE_INT: i = wrap32(-int64_t(i)); break;
    case TYPE_DOUBLE: d = -d; break;
    default: this->throw_error("Cannot apply unary minus operator.");
    }
    start = op_start;
    return *this;
}

MacroValue &MacroValue::logical_not(size_t op_start)
{
    switch (kind) {
    case TYPE_EMPTY: break;
    case TYPE_BOOL: b = !b; break;
    default: this->throw_error("Cannot apply a not operator.");
    }
    start = op_start;
    return *this;
}

void MacroValue::to_condition(bool &flag) const
{
    if (kind == TYPE_BOOL)
        flag = b;
    else if (kind != TYPE_EMPTY)
        this->throw_error("Not a boolean expression");
}

std::string macro_format_digits(const MacroValue &x, int width, int decimals, bool zero_pad)
{
    std::string body;
    bool negative = false;
    if (decimals >= 0) {
        double v = x.as_double();
        if (!std::isfinite(v)) {
            // printf ignores the zero flag for non-finite numbers; so do we.
            zero_pad = false;
            body = std::isnan(v) ? "nan" : "inf";
            negative = std::signbit(v) && !std::isnan(v);
        } else {
            negative = std::signbit(v);
            double mag = std::abs(v);
            // Up to 309 integer digits, the point and the decimals.
            std::string buf(size_t(decimals) + 320, '\0');
            std::to_chars_result res =
                std::to_chars(buf.data(), buf.data() + buf.size(), mag, std::chars_format::fixed, decimals);
            buf.resize(size_t(res.ptr - buf.data()));
            body = std::move(buf);
        }
    } else {
        int64_t n = x.i;
        negative = n < 0;
        body = std::to_string(negative ? -n : n);
    }
    size_t len = body.size() + (negative ? 1 : 0);
    size_t pad = size_t(width) > len ? size_t(width) - len : 0;
    std::string out;
    out.reserve(len + pad);
    if (zero_pad) {
        if (negative)
            out += '-';
        out.append(pad, '0');
    } else {
        out.append(pad, ' ');
        if (negative)
            out += '-';
    }
    out += body;
    return out;
}

} // namespace client
} // namespace Lamvex
