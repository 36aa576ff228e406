// The functions that the field actions of forms call by name: formatting (event.value becomes the text shown),
// keystroke checks (event.rc says whether the typed or committed text is accepted), validation and calculation.

var _ovDateFormats = ["m/d", "m/d/yy", "mm/dd/yy", "mm/yy", "d-mmm", "d-mmm-yy", "dd-mmm-yy", "yy-mm-dd", "mmm-yy",
                      "mmmm-yy", "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"];
var _ovTimeFormats = ["HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"];

// Zip code, zip code + 4, phone number, social security number.
var _ovSpecialMasks = ["99999", "99999-9999", "(999) 999-9999", "999-99-9999"];

function _ovRejectFormat()
{
    app.alert("The value entered does not match the format of the field [ " + event.targetName + " ]", 0);
    event.rc = false;
}

// The number that a value holds, read with "." or "," as its decimal mark, or null.
function AFMakeNumber(value)
{
    if (typeof value === "number")
        return value;
    if (typeof value !== "string")
        return null;
    var text = value.replace(/^\s+|\s+$/g, "");
    return /^[+-]?(\d+([.,]\d*)?|[.,]\d+)$/.test(text) ? Number(text.replace(",", ".")) : null;
}

// The field's text as it would be after the keystroke: at a commit the event's value already holds all of it.
function AFMergeChange(event)
{
    if (event.willCommit)
        return event.value;
    var value = String(event.value), change = String(event.change);
    var start = typeof event.selStart === "number" ? event.selStart : value.length;
    var end = typeof event.selEnd === "number" ? event.selEnd : start;
    return value.substring(0, start) + change + value.substring(end);
}

function AFNumber_Format(nDec, sepStyle, negStyle, currStyle, strCurrency, bCurrencyPrepend)
{
    var value = AFMakeNumber(event.value);
    if (value === null)
        return;
    var text = _ovFormatNumber(value, nDec, sepStyle), negative = text.charAt(0) === "-";
    if (negative)
        text = text.substring(1);
    if (strCurrency)
        text = bCurrencyPrepend ? strCurrency + text : text + strCurrency;
    // Styles 1 and 3 show negative numbers in red as well; the colour is the host's, the text is the same.
    if (negative)
        text = negStyle === 2 || negStyle === 3 ? "(" + text + ")" : negStyle === 1 ? text : "-" + text;
    event.value = text;
}

function AFNumber_Keystroke(nDec, sepStyle)
{
    var mark = sepStyle === 2 || sepStyle === 3 ? "[.,]" : "[.]";
    var text = String(AFMergeChange(event));
    if (event.willCommit) {
        if (/\S/.test(text) && !new RegExp("^\\s*[+-]?(\\d+" + mark + "?\\d*|" + mark + "\\d+)\\s*$").test(text))
            _ovRejectFormat();
    } else if (!new RegExp("^[+-]?\\d*" + mark + "?\\d*$").test(text)) {
        event.rc = false;
        app.beep(0);
    }
}

function AFPercent_Format(nDec, sepStyle, bPercentPrepend)
{
    var value = AFMakeNumber(event.value);
    if (value === null)
        return;
    var text = _ovFormatNumber(value * 100, nDec, sepStyle);
    event.value = bPercentPrepend ? "%" + text : text + "%";
}

function AFPercent_Keystroke(nDec, sepStyle)
{
    AFNumber_Keystroke(nDec, sepStyle);
}

// A date as users type it: first in the format itself, then from its numbers and month name in the format's order
// ("Jan 5, 2020" and "01/05/2020" both read as January 5 for "mm/dd/yyyy"). Null when it names no date.
function _ovParseDate(text, format)
{
    var exact = util.scand(format, text);
    if (exact !== null)
        return exact;
    text = String(text);
    var hours = 0, minutes = 0, seconds = 0;
    var time = /(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?(?:\s*([ap])\.?m?\.?(?![a-z]))?/i.exec(text);
    if (time !== null) {
        hours = Number(time[1]);
        minutes = Number(time[2]);
        seconds = time[3] === undefined ? 0 : Number(time[3]);
        if (time[4] !== undefined) {
            if (hours < 1 || hours > 12)
                return null;
            hours = hours % 12 + (time[4].toLowerCase() === "p" ? 12 : 0);
        }
        text = text.substring(0, time.index) + " " + text.substring(time.index + time[0].length);
    }
    var numbers = text.match(/\d+/g) || [], words = text.match(/[A-Za-z]+/g) || [];
    var month = -1;
    for (var i = 0; i < words.length && month < 0; ++i)
        month = _ovMonthOfName(words[i]);

    var order = "";
    _ovSplitDateFormat(String(format)).forEach(function(item) {
        var field = item.field ? item.field.charAt(0) : "";
        if ((field === "y" || field === "m" || (field === "d" && item.field.length <= 2)) && order.indexOf(field) < 0)
            order += field;
    });
    if (numbers.length === 3 && numbers[0].length === 4)
        order = "ymd";  // Written year first, as in 2020-01-05.
    else if (order === "" && numbers.length > 0)
        order = "mdy";
    if (month >= 0)
        order = order.replace("m", "");

    var now = new Date(), year = now.getFullYear(), day = order.indexOf("d") < 0 && month < 0 ? now.getDate() : 1;
    if (month < 0 && order.indexOf("m") < 0)
        month = now.getMonth();
    if (numbers.length > order.length || numbers.length < order.replace("y", "").length)
        return null;
    for (i = 0; i < numbers.length; ++i) {
        var value = Number(numbers[i]);
        switch (order.charAt(i)) {
        case "y": year = _ovFullYear(value, numbers[i].length); break;
        case "m": month = value - 1; break;
        case "d": day = value; break;
        }
    }
    return _ovMakeDate(year, month, day, hours, minutes, seconds);
}

function AFDate_FormatEx(cFormat)
{
    if (event.value === "" || event.value === null)
        return;
    var date = _ovParseDate(event.value, cFormat);
    if (date !== null)
        event.value = util.printd(cFormat, date);
}

function AFDate_Format(pdf)
{
    AFDate_FormatEx(_ovDateFormats[pdf]);
}

function AFDate_KeystrokeEx(cFormat)
{
    if (!event.willCommit)
        return;
    var text = AFMergeChange(event);
    if (text !== "" && text !== null && _ovParseDate(text, cFormat) === null) {
        app.alert("Invalid date/time: please ensure that the date/time exists. Field [ " + event.targetName +
                  " ] should match format " + cFormat, 0);
        event.rc = false;
    }
}

function AFDate_Keystroke(pdf)
{
    AFDate_KeystrokeEx(_ovDateFormats[pdf]);
}

function AFTime_FormatEx(cFormat)
{
    AFDate_FormatEx(cFormat);
}

function AFTime_Format(ptf)
{
    AFDate_FormatEx(_ovTimeFormats[ptf]);
}

function AFTime_Keystroke(ptf)
{
    AFDate_KeystrokeEx(_ovTimeFormats[ptf]);
}

function AFSpecial_Format(psf)
{
    var text = event.value === null ? "" : String(event.value);
    if (text === "")
        return;
    var mask = _ovSpecialMasks[psf];
    if (psf === 2 && text.replace(/\D/g, "").length < 10)
        mask = "999-9999";  // A phone number without its area code.
    if (mask !== undefined)
        event.value = util.printx(mask, text);
}

function AFSpecial_Keystroke(psf)
{
    var digits = { 0: [5], 1: [9], 2: [7, 10], 3: [9] }[psf];
    if (digits === undefined)
        return;
    var text = String(AFMergeChange(event)), count = text.replace(/\D/g, "").length;
    var most = digits[digits.length - 1];
    if (!/^[\d\s().-]*$/.test(text) || count > most) {
        if (event.willCommit)
            _ovRejectFormat();
        else
            event.rc = false;
    } else if (event.willCommit && count > 0 && digits.indexOf(count) < 0) {
        _ovRejectFormat();
    }
}

// Masks: 9 a digit, A a letter, O a letter or digit, X any character; other characters stand for themselves.
function AFSpecial_KeystrokeEx(cMask)
{
    var mask = String(cMask), text = String(AFMergeChange(event));
    if (mask === "" || text === "")
        return;
    var classes = { "9": /[0-9]/, "A": /[A-Za-z]/, "O": /[A-Za-z0-9]/, "X": /[\s\S]/ };
    var fits = text.length <= mask.length && (!event.willCommit || text.length === mask.length);
    for (var i = 0; fits && i < text.length; ++i) {
        var accept = classes[mask.charAt(i)];
        fits = accept ? accept.test(text.charAt(i)) : text.charAt(i) === mask.charAt(i);
    }
    if (fits)
        return;
    if (event.willCommit)
        _ovRejectFormat();
    else
        event.rc = false;
}

function AFRange_Validate(bGreaterThan, nGreaterThan, bLessThan, nLessThan)
{
    var value = event.value === "" ? null : AFMakeNumber(event.value);
    if (value === null)
        return;
    var message = "";
    if (bGreaterThan && bLessThan) {
        if (value < nGreaterThan || value > nLessThan)
            message = "greater than or equal to " + nGreaterThan + " and less than or equal to " + nLessThan;
    } else if (bGreaterThan) {
        if (value < nGreaterThan)
            message = "greater than or equal to " + nGreaterThan;
    } else if (bLessThan) {
        if (value > nLessThan)
            message = "less than or equal to " + nLessThan;
    }
    if (message !== "") {
        app.alert("The value entered must be " + message + ".", 0);
        event.rc = false;
    }
}

function AFSimple(cFunction, nValue1, nValue2)
{
    var a = Number(nValue1), b = Number(nValue2);
    switch (String(cFunction).toUpperCase()) {
    case "AVG": return (a + b) / 2;
    case "SUM": return a + b;
    case "PRD": return a * b;
    case "MIN": return Math.min(a, b);
    case "MAX": return Math.max(a, b);
    }
    return undefined;
}

// The sum, product, average, least or greatest of the named fields, each a field or a parent of fields.
function AFSimple_Calculate(cFunction, cFields)
{
    var names = cFields instanceof Array ? cFields : String(cFields).split(",");
    var operation = String(cFunction).toUpperCase(), values = [];
    names.forEach(function(name) {
        var field = _currentDoc === null ? null : _currentDoc.docProxy.getField(String(name).replace(/^\s+|\s+$/g, ""));
        if (field === null)
            return;
        field.getArray().forEach(function(terminal) {
            var value = AFMakeNumber(terminal.value);
            values.push(value === null ? 0 : value);
        });
    });
    var result = operation === "PRD" ? 1 : 0;
    if (values.length > 0 && (operation === "MIN" || operation === "MAX"))
        result = values[0];
    for (var i = 0; i < values.length; ++i)
        result = operation === "AVG" ? AFSimple("SUM", result, values[i]) : AFSimple(operation, result, values[i]);
    if (operation === "AVG" && values.length > 0)
        result /= values.length;
    event.value = result;
}

undefined;
