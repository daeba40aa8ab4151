#!/usr/bin/env python3
"""The browser's half of the web client's clipboard test: headless Chromium opens the share link,
connects, and moves clipboard content both ways while the host's X clipboard is set and read
with xclip in the host's network namespace (nsenter). MODE "secure": the link's origin counts as
secure and the clipboard permissions are granted, so the page has the Async Clipboard API;
"plain": the Direct Network's plain HTTP as it is, where only keys and clicks reach the clipboard.

Usage: clipboard_both_ways.py PROFILE LINK HOST_NETNS DISPLAY WORK MODE. Prints one JSON line
last: {"ok": true, ...what was seen...} or {"ok": false, "error": ...}.
"""
import base64
import json
import os
import subprocess
import sys
import time
from urllib.parse import unquote, urlsplit

from devtools import report_page_work
from devtools_driver import EXTRA_FLAGS

PROFILE, LINK, HOST_NETNS, DISPLAY, WORK, MODE = sys.argv[1:7]
ORIGIN = '{0.scheme}://{0.netloc}'.format(urlsplit(LINK))

# The page's own pieces: paste shortcuts, payloads, signatures and held records.
UNIT_CHECKS = r"""(async () => {
  const c = await import('/js/clipboard_content.js');
  const {HeldRecords} = await import('/js/held_records.js');
  const failures = [];
  const check = (name, got, want) => {
    if (JSON.stringify(got) !== JSON.stringify(want)) failures.push({name, got, want});
  };
  const key = (code, mods) => ({code, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods});
  const keys = [key('KeyV', {ctrlKey: true}), key('Insert', {shiftKey: true}),
                key('KeyV', {ctrlKey: true, shiftKey: true}), key('KeyV', {ctrlKey: true, altKey: true}),
                key('KeyV', {metaKey: true}), key('KeyV', {}), key('KeyC', {ctrlKey: true})];
  check('shortcuts', keys.map(c.isPasteShortcut), [true, true, false, false, false, false, false]);
  check('utf-8 length', c.utf8Length('\u00e9\u20ac\ud83d\ude00'), 9);
  const names = ['a.PNG', 'b.jpeg', 'c.webp', 'd.gif', 'e.bmp', 'f.jpg', 'g.txt', 'png', '.gif'];
  check('image names', names.map(c.isImageName), [true, true, true, true, true, true, false, false, false]);
  check('html with text', c.textPayload({text: 't', html: '<b>t</b>', files: []}), {html: '<b>t</b>', text: 't'});
  const half = 'x'.repeat(0x100000);
  const large = c.textPayload({text: half + 'y', html: half, files: []});
  check('html too large goes as text', [Object.keys(large), large.text.length], [['text'], 0x100001]);
  check('files have no text payload', c.textPayload({text: '', html: '', files: [new File(['a'], 'a')]}), null);
  const sig = c.contentSignature;
  const text = (t, h = '') => ({text: t, html: h, files: []});
  const file = (bytes) => ({text: '', html: '', files: [new File([new Uint8Array(bytes)], 'image.png')]});
  const same = async (a, b) => (await sig(a)) === (await sig(b));
  check('signatures', [await same(text('a'), text('a')), await same(text('a', '<i>a</i>'), text('a')),
                       await same(file([1, 2, 3]), file([1, 2, 3])), await same(file([1, 2, 3]), file([1, 2, 4])),
                       await sig(text(''))],
        [true, false, true, false, '']);
  const sent = [];
  const held = new HeldRecords((record) => sent.push(record));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
  let first, second;
  held.hold(new Promise((resolve) => { first = resolve; }), 5000);
  held.queue('a', false);
  held.hold(new Promise((resolve) => { second = resolve; }), 5000);
  held.queue('b', true);
  second(['v2']);
  await settle();
  check('a later hold waits for an earlier one', sent, []);
  first(['v1']);
  await settle();
  check('each hold its own first, then what queued behind it', sent, ['v1', 'a', 'v2', 'b']);
  held.hold(new Promise(() => {}), 50);
  held.queue('c', false);
  await new Promise((resolve) => setTimeout(resolve, 150));
  check('a hold ends at its limit', [sent.slice(4), held.holding], [['c'], false]);
  return failures;
})()"""

READ_TEXT = "navigator.clipboard.readText().catch((e) => 'error: ' + e)"
READ_PNG = """(async () => {
  for (const item of await navigator.clipboard.read()) {
    if (!item.types.includes('image/png')) continue;
    const bytes = new Uint8Array(await (await item.getType('image/png')).arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  }
  return '';
})().catch(() => '')"""


def host(arguments, data=None):
    """A command on the host's side (its network namespace, its X display); its output."""
    command = ['nsenter', '--net=' + HOST_NETNS, 'env', 'DISPLAY=' + DISPLAY] + arguments
    if data is None:
        return subprocess.run(command, capture_output=True, timeout=20).stdout
    # xclip -i stays behind to serve the selection: no pipes of ours stay open with it.
    subprocess.run(command, input=data, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    return b''


def set_host_clipboard(data, target='UTF8_STRING'):
    host(['xclip', '-selection', 'clipboard', '-t', target, '-i'], data)


def copy_on_host_until_announced(browser, text):
    """Sets the host's clipboard until the page hears of it: the host takes what its clipboard holds
    when the first session begins as its baseline, which a copy just before may still meet."""
    count = "brindleViewer.messages.filter((m) => m.includes('clipboard-text')).length"
    for _ in range(3):
        before = browser.evaluate(count)
        set_host_clipboard(text.encode())
        if wait_for(lambda: browser.evaluate(count) > before, 5):
            return True
    return False


def host_clipboard(target='UTF8_STRING'):
    return host(['timeout', '10', 'xclip', '-selection', 'clipboard', '-t', target, '-o'])


def host_text(target='UTF8_STRING'):
    """The host's clipboard as text; while another owner still holds it, that owner may answer with
    whatever it holds (xclip does), so bytes that are no UTF-8 only read as replacement characters."""
    return host_clipboard(target).decode(errors='replace')


def wait_for(check, limit_s):
    until = time.monotonic() + limit_s
    value = check()
    while not value and time.monotonic() < until:
        time.sleep(0.2)
        value = check()
    return value


def press_control(browser, key, code, virtual_key):
    """Ctrl with a letter, as the person's keys, to what has the focus."""
    control = {'key': 'Control', 'code': 'ControlLeft', 'windowsVirtualKeyCode': 17}
    letter = {'key': key, 'code': code, 'windowsVirtualKeyCode': virtual_key, 'modifiers': 2}
    browser.page('Input.dispatchKeyEvent', {'type': 'rawKeyDown', 'modifiers': 2, **control})
    browser.page('Input.dispatchKeyEvent', {'type': 'rawKeyDown', **letter})
    browser.page('Input.dispatchKeyEvent', {'type': 'keyUp', **letter})
    browser.page('Input.dispatchKeyEvent', {'type': 'keyUp', **control})


def press_paste(browser):
    """Ctrl+V on the picture."""
    browser.evaluate("document.getElementById('screen').focus(); true")
    press_control(browser, 'v', 'KeyV', 86)


def connect(browser):
    browser.open(LINK)
    connected = ("typeof brindleViewer === 'object' && brindleViewer.state === 'connected' &&"
                 " brindleViewer.session.channelOpen")
    return wait_for(lambda: browser.evaluate(connected), 30)


# A field of the test's own, outside the picture, that keeps what a paste into it brought.
FIELD = """(() => {
  let field = document.getElementById('test-field');
  if (!field) {
    field = document.createElement('textarea');
    field.id = 'test-field';
    field.addEventListener('paste', (e) => { field.dataset.pasted = e.clipboardData.getData('text/plain'); });
    document.body.append(field);
  }
  return field;
})()"""


def wait_for_keys_sent(browser):
    """Until no paste holds the page's records back and the last ones have left it."""
    sent = "!brindleViewer.session.held.holding && brindleViewer.session.input.bufferedAmount === 0"
    wait_for(lambda: browser.evaluate(sent), 15)


def compare_png(a, b):
    """ImageMagick's count of differing pixels between two PNG files' pictures."""
    result = subprocess.run(['compare', '-metric', 'AE', a, b, 'null:'], capture_output=True, timeout=20)
    return result.stderr.decode().strip()


def secure_exchange(browser):
    seen = {}
    browser.call('Browser.grantPermissions', {'origin': ORIGIN,
                                              'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite']})
    if not connect(browser):
        return {'ok': False, 'error': 'not connected'}
    browser.page('Emulation.setFocusEmulationEnabled', {'enabled': True})
    seen['units'] = browser.evaluate(UNIT_CHECKS)

    # The host to the page: a short text in the notice, a long one fetched.
    short = 'from the host \u2713'
    copy_on_host_until_announced(browser, short)
    seen['short'] = wait_for(lambda: (lambda t: t if t == short else '')(browser.evaluate(READ_TEXT)), 15) or \
        browser.evaluate(READ_TEXT)
    # Back in the page, nothing goes back: the host's selection stays xclip's, not the host's own.
    browser.evaluate("window.dispatchEvent(new Event('focus')); true")
    time.sleep(1.5)
    seen['ownerAfterFocus'] = host_text('TARGETS')
    long_text = ''.join(chr(ord('a') + i % 26) for i in range(70000))
    set_host_clipboard(long_text.encode())
    got = wait_for(lambda: (lambda t: t if t == long_text else '')(browser.evaluate(READ_TEXT)), 15)
    seen['long'] = len(got or '')

    # The page to the host: a copy on this device, then Ctrl+V on the picture.
    pasted = 'from the browser \u2713 ' + str(time.time())
    browser.evaluate(f"navigator.clipboard.writeText({json.dumps(pasted)}).then(() => true)")
    press_paste(browser)
    seen['pasted'] = wait_for(lambda: (lambda t: t if t == pasted else '')(host_text()), 15) or \
        host_text()
    seen['pastedText'] = pasted
    # A copy made elsewhere while the page was away goes when it gets the focus back.
    elsewhere = 'copied elsewhere ' + str(time.time())
    browser.evaluate(f"navigator.clipboard.writeText({json.dumps(elsewhere)}).then(() => true)")
    browser.evaluate("window.dispatchEvent(new Event('focus')); true")
    seen['focused'] = wait_for(lambda: (lambda t: t if t == elsewhere else '')(host_text()), 15) or \
        host_text()
    seen['focusedText'] = elsewhere

    # Formatted text goes as HTML with its plain text.
    browser.evaluate("""navigator.clipboard.write([new ClipboardItem({
      'text/html': new Blob(['<b>bold</b> move'], {type: 'text/html'}),
      'text/plain': new Blob(['bold move'], {type: 'text/plain'})})]).then(() => true)""")
    press_paste(browser)
    seen['html'] = wait_for(lambda: (lambda h: h if '<b>bold</b> move' in h else '')(
        host_text('text/html')), 15) or host_text('text/html')
    seen['htmlText'] = host_text()

    # An image both ways: a picture copied in the page reaches the host as PNG ...
    made = browser.evaluate("""(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 24;
      canvas.height = 16;
      const context = canvas.getContext('2d');
      context.fillStyle = '#e02020'; context.fillRect(0, 0, 24, 16);
      context.fillStyle = '#20e020'; context.fillRect(4, 4, 8, 6);
      context.fillStyle = '#2020e0'; context.fillRect(14, 2, 6, 12);
      const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      await navigator.clipboard.write([new ClipboardItem({'image/png': png})]);
      return true;
    })()""")
    sent_png = base64.b64decode(browser.evaluate(READ_PNG) or '')
    with open(os.path.join(WORK, 'page.png'), 'wb') as out:
        out.write(sent_png)
    press_paste(browser)
    wait_for(lambda: host_clipboard('image/png')[:8] == b'\x89PNG\r\n\x1a\n', 15)
    with open(os.path.join(WORK, 'host.png'), 'wb') as out:
        out.write(host_clipboard('image/png'))
    seen['imageToHost'] = compare_png(os.path.join(WORK, 'page.png'), os.path.join(WORK, 'host.png')) \
        if made else 'none'
    # ... and a PNG file copied on the host comes to the page as an image.
    source = os.path.join(WORK, 'copied.png')
    subprocess.run(['convert', '-size', '20x12', 'gradient:red-blue', '-fill', 'lime', '-draw', 'rectangle 2,2 8,6',
                    '-depth', '8', '-strip', source], check=True, timeout=20)
    os.chmod(WORK, 0o755)
    os.chmod(source, 0o644)
    before = browser.evaluate(READ_PNG)
    set_host_clipboard(('file://' + source + '\r\n').encode(), 'text/uri-list')
    got = wait_for(lambda: (lambda png: png if png and png != before else '')(browser.evaluate(READ_PNG)), 15)
    with open(os.path.join(WORK, 'received.png'), 'wb') as out:
        out.write(base64.b64decode(got))
    seen['imageToPage'] = compare_png(source, os.path.join(WORK, 'received.png')) if got else 'none'

    # Content that cannot come over is said so, and stays what a paste on the picture pastes: this
    # device's clipboard is older.
    set_host_clipboard(open(source, 'rb').read(), 'image/png')
    seen['rich'] = wait_for(lambda: browser.evaluate("document.getElementById('message').textContent")
                            .startswith('The host copied an image'), 15)
    press_paste(browser)
    wait_for_keys_sent(browser)
    seen['ownerAfterRichPaste'] = host_text('TARGETS')

    # Files pasted (copied in a file manager; the paste event is the test's own, as there is no
    # file manager here) go up into the host's clipboard folder and onto its clipboard.
    browser.evaluate("""(() => {
      const data = new DataTransfer();
      data.items.add(new File(['pasted file body'], 'notes.txt', {type: 'text/plain'}));
      const paste = new ClipboardEvent('paste', {clipboardData: data, bubbles: true});
      document.getElementById('screen').dispatchEvent(paste);
      return true;
    })()""")
    uris = wait_for(lambda: [u for u in host_text('text/uri-list').split() if u.endswith('/notes.txt')],
                    15)
    seen['pastedFile'] = open(unquote(urlsplit(uris[0]).path), encoding='utf-8').read() if uris else ''

    # A text the host cannot take is refused with the host's words, and the keys still go.
    browser.evaluate("navigator.clipboard.writeText('x'.repeat(0x200001)).then(() => true)")
    press_paste(browser)
    refused = "brindleViewer.errors.includes('Clipboard text exceeds 2 MB limit.')"
    seen['refused'] = wait_for(lambda: browser.evaluate(refused), 15)
    wait_for_keys_sent(browser)
    seen['errors'] = browser.evaluate('brindleViewer.errors')
    seen['ok'] = True
    return seen


def plain_exchange(browser):
    seen = {}
    if not connect(browser):
        return {'ok': False, 'error': 'not connected'}
    browser.page('Emulation.setFocusEmulationEnabled', {'enabled': True})
    seen['secure'] = browser.evaluate('window.isSecureContext')
    # The host's text waits for the next click on the page, then a paste elsewhere brings it.
    copied = 'plain from the host'
    seen['notice'] = copy_on_host_until_announced(browser, copied)
    box = browser.evaluate("(() => { const r = document.getElementById('screen').getBoundingClientRect();"
                           " return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()")
    for kind in ('mousePressed', 'mouseReleased'):
        browser.page('Input.dispatchMouseEvent', {'type': kind, 'x': box['x'], 'y': box['y'], 'button': 'left',
                                                  'clickCount': 1})
    browser.evaluate(f"{FIELD}.focus(); true")
    press_control(browser, 'v', 'KeyV', 86)
    seen['arrived'] = browser.evaluate(f"{FIELD}.dataset.pasted || ''")
    # A copy in the page, with the keys, reaches the host when the picture gets Ctrl+V.
    pasted = 'plain from the browser ' + str(time.time())
    browser.evaluate(f"(() => {{ const f = {FIELD}; f.value = {json.dumps(pasted)}; f.focus(); f.select();"
                     " return true; })()")
    press_control(browser, 'c', 'KeyC', 67)
    press_paste(browser)
    seen['pasted'] = wait_for(lambda: (lambda t: t if t == pasted else '')(host_text()), 15) or \
        host_text()
    seen['pastedText'] = pasted
    # A paste into the typing field (a phone's paste) pastes on the host as well.
    typed = 'pasted into the typing field ' + str(time.time())
    browser.evaluate(f"(() => {{ const f = {FIELD}; f.value = {json.dumps(typed)}; f.focus(); f.select();"
                     " return true; })()")
    press_control(browser, 'c', 'KeyC', 67)
    browser.evaluate("document.getElementById('text-entry').focus(); true")
    press_control(browser, 'v', 'KeyV', 86)
    seen['typed'] = wait_for(lambda: (lambda t: t if t == typed else '')(host_text()), 15) or \
        host_text()
    seen['typedText'] = typed
    wait_for_keys_sent(browser)
    seen['errors'] = browser.evaluate('brindleViewer.errors')
    seen['ok'] = True
    return seen


def main():
    if MODE == 'secure':
        secure = ['--unsafely-treat-insecure-origin-as-secure=' + ORIGIN]
        report_page_work(PROFILE, EXTRA_FLAGS + secure, secure_exchange)
    else:
        report_page_work(PROFILE, EXTRA_FLAGS, plain_exchange)


if __name__ == '__main__':
    main()
