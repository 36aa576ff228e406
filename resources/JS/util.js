// Formatting and reading of numbers, dates and masked text. All of it is done here in script: the engine's own Date
// parser reads neither "Jan 5, 2020" nor "01/05/2020", and number formatting must not depend on the locale.

var _ovMonthNames = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
                     "November", "December"];
var _ovDayNames = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

// Digit grouping and decimal mark of each separator style: 1,234.56  1234.56  1.234,56  1234,56  1'234.56
var _ovSeparators = [[",", "."], ["", "."], [".", ","], ["", ","], ["'", "."]];

// The exact decimal digits of a finite magnitude, and how many of them lie after the point. A double is an integer
// below 2^53 times a power of two; the digits come from multiplying that integer by 2 or 5, in limbs of seven digits,
// so that no step rounds.
function _ovExactDigits(magnitude)
{
    var integer = magnitude, exponent = 0;
    while (integer !== Math.floor(integer)) {
        integer *= 2;
        exponent--;
    }
    while (integer >= 9007199254740992) {
        integer /= 2;
        exponent++;
    }
    var limbs = [];
    for (; integer > 0; integer = Math.floor(integer / 1e7))
        limbs.push(integer % 1e7);
    for (var count = Math.abs(exponent); count > 0; count -= 9) {
        var factor = Math.pow(exponent < 0 ? 5 : 2, Math.min(count, 9)), carry = 0;
        for (var at = 0; at < limbs.length; at++) {
            var product = limbs[at] * factor + carry;
            limbs[at] = product % 1e7;
            carry = Math.floor(product / 1e7);
        }
        if (carry > 0)
            limbs.push(carry);
    }
    var digits = limbs.length > 0 ? String(limbs[limbs.length - 1]) : "0";
    for (var limb = limbs.length - 2; limb >= 0; limb--)
        digits += String(limbs[limb] + 1e7).substring(1);
    return {digits: digits, fraction: exponent < 0 ? -exponent : 0};
}

// The magnitude of a value in fixed notation, rounded at the given number of decimals from its exact binary value,
// an exact half away from zero, as toFixed rounds; amounts beyond 1e21 keep all their digits and no exponent.
function _ovFixed(value, decimals)
{
    var magnitude = Math.abs(value);
    if (!isFinite(magnitude))
        return String(magnitude);
    var exact = _ovExactDigits(magnitude), digits = exact.digits, dropped = exact.fraction - decimals;
    if (dropped > 0) {
        var kept = digits.length - dropped, roundUp = kept >= 0 && digits.charAt(kept) >= "5";
        digits = kept > 0 ? digits.substring(0, kept) : "0";
        if (roundUp) {
            var end = digits.length;
            while (end > 0 && digits.charAt(end - 1) === "9")
                end--;
            digits = (end > 0 ? digits.substring(0, end - 1) + String(Number(digits.charAt(end - 1)) + 1) : "1") +
                     digits.substring(end).replace(/9/g, "0");
        }
    } else {
        for (; dropped < 0; dropped++)
            digits += "0";
    }
    while (digits.length <= decimals)
        digits = "0" + digits;
    var point = digits.length - decimals;
    return decimals > 0 ? digits.substring(0, point) + "." + digits.substring(point) : digits;
}

// A number in a separator style: "-" for a negative value, then the digits, grouped by three.
function _ovFormatNumber(value, decimals, style)
{
    var separators = _ovSeparators[style] || _ovSeparators[0];
    var parts = _ovFixed(value, decimals).split(".");
    var whole = parts[0];
    if (separators[0] !== "") {
        for (var at = whole.length - 3; at > 0; at -= 3)
            whole = whole.substring(0, at) + separators[0] + whole.substring(at);
    }
    var text = parts.length > 1 ? whole + separators[1] + parts[1] : whole;
    return value < 0 && /[1-9]/.test(parts.join("")) ? "-" + text : text;
}

function _ovPad(text, width, padding)
{
    while (text.length < width)
        text = padding + text;
    return text;
}

// The format items of a date format, longest first: letters name fields, a backslash quotes the next character.
var _ovDateItems = ["mmmm", "mmm", "mm", "m", "dddd", "ddd", "dd", "d", "yyyy", "yy", "HH", "H", "hh", "h", "MM", "M",
                    "ss", "s", "tt", "t"];

function _ovSplitDateFormat(format)
{
    var items = [];
    for (var i = 0; i < format.length;) {
        if (format.charAt(i) === "\\" && i + 1 < format.length) {
            items.push({ literal: format.charAt(i + 1) });
            i += 2;
            continue;
        }
        var item = null;
        for (var k = 0; k < _ovDateItems.length && item === null; ++k) {
            if (format.substr(i, _ovDateItems[k].length) === _ovDateItems[k])
                item = _ovDateItems[k];
        }
        items.push(item === null ? { literal: format.charAt(i) } : { field: item });
        i += item === null ? 1 : item.length;
    }
    return items;
}

// A date from its parts, or null when they name no day or time (February 30, hour 25).
function _ovMakeDate(year, month, day, hours, minutes, seconds)
{
    var date = new Date(year, month, day, hours, minutes, seconds);
    date.setFullYear(year);  // Years below 100 are years of the first century, not of the 1900s.
    if (date.getFullYear() !== year || date.getMonth() !== month || date.getDate() !== day ||
        date.getHours() !== hours || date.getMinutes() !== minutes || date.getSeconds() !== seconds)
        return null;
    return date;
}

// Two-digit years are read within 1950 to 2049.
function _ovFullYear(year, digits)
{
    return digits <= 2 ? (year < 50 ? 2000 + year : 1900 + year) : year;
}

// The month whose name begins with the word's first three letters or more, or -1.
function _ovMonthOfName(word)
{
    word = word.toLowerCase();
    for (var i = 0; word.length >= 3 && i < 12; ++i) {
        if (_ovMonthNames[i].toLowerCase().indexOf(word) === 0)
            return i;
    }
    return -1;
}

var util = {};

(function() {
    var datePresets = ["D:yyyymmddHHMMss", "yyyy.mm.dd HH:MM:ss", "m/d/yy h:MM tt"];

    // %[,style][flags][width][.precision]conversion, the conversions d, f, s and x.
    var printfItem = /%(?:,(\d))?([+ 0#-]*)(\d*)(?:\.(\d+))?([dfsx%])/g;

    function integer(value)
    {
        var number = Number(value);
        if (!isFinite(number))
            return 0;
        return number < 0 ? Math.ceil(number) : Math.floor(number);
    }

    util.printf = function(cFormat) {
        var args = arguments, next = 1;
        return String(cFormat).replace(printfItem, function(all, style, flags, width, precision, conversion) {
            if (conversion === "%")
                return "%";
            var value = args[next++], text, sign = "";
            style = style === undefined || style === "" ? 1 : Number(style);
            if (conversion === "s") {
                text = String(value);
                if (precision !== undefined && precision !== "")
                    text = text.substring(0, Number(precision));
            } else {
                var number = conversion === "f" ? Number(value) : integer(value);
                if (isNaN(number))
                    number = 0;
                if (conversion === "x")
                    text = (number < 0 ? number + 4294967296 : number).toString(16);
                else
                    text = _ovFormatNumber(number, conversion === "f" ? (precision ? Number(precision) : 6) : 0, style);
                if (conversion === "f" && flags.indexOf("#") >= 0 && text.indexOf(_ovSeparators[style][1]) < 0)
                    text += _ovSeparators[style][1];
                if (text.charAt(0) === "-") {
                    sign = "-";
                    text = text.substring(1);
                } else if (conversion !== "x") {
                    sign = flags.indexOf("+") >= 0 ? "+" : flags.indexOf(" ") >= 0 ? " " : "";
                }
            }
            width = width === "" ? 0 : Number(width);
            if (flags.indexOf("-") >= 0) {
                text = sign + text;
                while (text.length < width)
                    text += " ";
                return text;
            }
            if (flags.indexOf("0") >= 0 && conversion !== "s")
                return sign + _ovPad(text, width - sign.length, "0");
            return _ovPad(sign + text, width, " ");
        });
    };

    util.printd = function(cFormat, oDate) {
        var date = oDate instanceof Date ? oDate : new Date(oDate);
        if (isNaN(date.getTime()))
            return null;
        var format = typeof cFormat === "number" ? datePresets[cFormat] : String(cFormat);
        if (format === undefined)
            return null;
        var hours = date.getHours(), hours12 = hours % 12 === 0 ? 12 : hours % 12;
        var fields = {
            mmmm: _ovMonthNames[date.getMonth()], mmm: _ovMonthNames[date.getMonth()].substring(0, 3),
            mm: _ovPad(String(date.getMonth() + 1), 2, "0"), m: String(date.getMonth() + 1),
            dddd: _ovDayNames[date.getDay()], ddd: _ovDayNames[date.getDay()].substring(0, 3),
            dd: _ovPad(String(date.getDate()), 2, "0"), d: String(date.getDate()),
            yyyy: _ovPad(String(date.getFullYear()), 4, "0"), yy: _ovPad(String(date.getFullYear() % 100), 2, "0"),
            HH: _ovPad(String(hours), 2, "0"), H: String(hours),
            hh: _ovPad(String(hours12), 2, "0"), h: String(hours12),
            MM: _ovPad(String(date.getMinutes()), 2, "0"), M: String(date.getMinutes()),
            ss: _ovPad(String(date.getSeconds()), 2, "0"), s: String(date.getSeconds()),
            tt: hours < 12 ? "am" : "pm", t: hours < 12 ? "a" : "p"
        };
        return _ovSplitDateFormat(format).map(function(item) {
            return item.field ? fields[item.field] : item.literal;
        }).join("");
    };

    // Masks: 9 takes the next digit, A the next letter, X the next letter or digit, ? the next character, * the
    // rest; > and < turn what follows into upper or lower case, = leaves it; a backslash writes the next mask
    // character itself, and any other mask character is written as it is.
    util.printx = function(cFormat, cSource) {
        var mask = String(cFormat), source = String(cSource), out = "", at = 0, caseMode = "=";
        function take(accept)
        {
            while (at < source.length && !accept.test(source.charAt(at)))
                ++at;
            return at < source.length ? source.charAt(at++) : "";
        }
        function cased(text)
        {
            return caseMode === ">" ? text.toUpperCase() : caseMode === "<" ? text.toLowerCase() : text;
        }
        for (var i = 0; i < mask.length; ++i) {
            var c = mask.charAt(i);
            switch (c) {
            case "9": out += take(/[0-9]/); break;
            case "A": out += cased(take(/[A-Za-z]/)); break;
            case "X": out += cased(take(/[A-Za-z0-9]/)); break;
            case "?": out += cased(take(/[\s\S]/)); break;
            case "*": out += cased(source.substring(at)); at = source.length; break;
            case ">": case "<": case "=": caseMode = c; break;
            case "\\": if (i + 1 < mask.length) out += mask.charAt(++i); break;
            default: out += c;
            }
        }
        return out;
    };

    // Reads a date written in the format; fields that the format leaves out are today's date and midnight.
    util.scand = function(cFormat, cDate) {
        var format = typeof cFormat === "number" ? datePresets[cFormat] : String(cFormat);
        if (format === undefined)
            return null;
        var text = String(cDate), at = 0, now = new Date();
        var year = now.getFullYear(), month = now.getMonth(), day = now.getDate(), hours = 0, minutes = 0, seconds = 0;
        var afternoon = null;
        function number(maximumDigits)
        {
            var digits = /^\d+/.exec(text.substring(at, at + maximumDigits));
            if (digits === null)
                return null;
            at += digits[0].length;
            return { value: Number(digits[0]), digits: digits[0].length };
        }
        function word()
        {
            var letters = /^[A-Za-z]+/.exec(text.substring(at));
            if (letters !== null)
                at += letters[0].length;
            return letters === null ? "" : letters[0];
        }
        var items = _ovSplitDateFormat(format);
        for (var i = 0; i < items.length; ++i) {
            var item = items[i], read;
            if (item.literal !== undefined) {
                if (/\s/.test(item.literal)) {
                    while (/\s/.test(text.charAt(at)))
                        ++at;
                } else if (text.charAt(at).toLowerCase() === item.literal.toLowerCase()) {
                    ++at;
                } else {
                    return null;
                }
                continue;
            }
            switch (item.field) {
            case "mmmm": case "mmm":
                month = _ovMonthOfName(word());
                if (month < 0)
                    return null;
                continue;
            case "dddd": case "ddd":
                word();
                continue;
            case "tt": case "t":
                var mark = word().toLowerCase();
                if (mark !== "a" && mark !== "am" && mark !== "p" && mark !== "pm")
                    return null;
                afternoon = mark.charAt(0) === "p";
                continue;
            }
            read = number(item.field === "yyyy" ? 4 : 2);
            if (read === null)
                return null;
            switch (item.field.charAt(0)) {
            case "y": year = _ovFullYear(read.value, read.digits); break;
            case "m": month = read.value - 1; break;
            case "d": day = read.value; break;
            case "H": case "h": hours = read.value; break;
            case "M": minutes = read.value; break;
            case "s": seconds = read.value; break;
            }
        }
        if (at < text.length && /\S/.test(text.substring(at)))
            return null;
        if (afternoon !== null) {
            if (hours < 1 || hours > 12)
                return null;
            hours = hours % 12 + (afternoon ? 12 : 0);
        }
        return _ovMakeDate(year, month, day, hours, minutes, seconds);
    };
})();

undefined;
