// Where a JSON text first breaks the grammar, found by a small scanner of our
// own: the JavaScript engine's messages do not always give a position, and
// differ between Node.js versions. Gives { position, expected } or null.
const WHITE = /[ \t\n\r]/;
const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const LITERAL = /true|false|null/y;

export function jsonSyntaxError(text) {
  let i = 0;
  const fail = (expected) => { throw { position: i, expected }; };
  const skip = () => { while (i < text.length && WHITE.test(text[i])) i++; };
  const string = () => {
    i++;
    while (i < text.length && text[i] !== '"') {
      if (text[i] === '\\') {
        i++;
        if (text[i] === 'u') {
          if (!/^[0-9a-fA-F]{4}$/.test(text.slice(i + 1, i + 5))) fail('four hexadecimal digits after \\u');
          i += 4;
        } else if (!'"\\/bfnrt'.includes(text[i] ?? 'x')) {
          fail('one of " \\ / b f n r t u after a backslash');
        }
      } else if (text.charCodeAt(i) < 0x20) {
        fail('no line break or control character inside a text (write \\n)');
      }
      i++;
    }
    if (i >= text.length) fail('a closing quote "');
    i++;
  };
  const value = () => {
    skip();
    const c = text[i];
    if (c === '{') {
      i++;
      skip();
      if (text[i] === '}') { i++; return; }
      for (;;) {
        skip();
        if (text[i] !== '"') fail(text[i] === '}' ? 'another field after the comma, or no comma before }' : 'a field name in double quotes');
        string();
        skip();
        if (text[i] !== ':') fail('a colon : after the field name');
        i++;
        value();
        skip();
        if (text[i] === ',') { i++; continue; }
        if (text[i] === '}') { i++; return; }
        fail('a comma , or a closing }');
      }
    }
    if (c === '[') {
      i++;
      skip();
      if (text[i] === ']') { i++; return; }
      for (;;) {
        value();
        skip();
        if (text[i] === ',') { i++; continue; }
        if (text[i] === ']') { i++; return; }
        fail('a comma , or a closing ]');
      }
    }
    if (c === '"') return string();
    for (const pattern of [NUMBER, LITERAL]) {
      pattern.lastIndex = i;
      const match = pattern.exec(text);
      if (match) { i += match[0].length; return; }
    }
    fail(c === undefined ? 'more text: it ends too early' : 'a value: a text in double quotes, a number, true, false, null, { or [');
  };
  try {
    if (text.charCodeAt(0) === 0xfeff) i = 1;
    value();
    skip();
    if (i < text.length) fail('nothing after the end of the JSON value');
    return null;
  } catch (err) {
    if (err && typeof err.position === 'number') return err;
    throw err;
  }
}
