// The web client's entry: the host's status (injected into the page, or read from the API), the
// passcode form on the Direct Network listener, and the viewer with its controls.
import {api, HostError} from './api.js';
import {ClipboardSync} from './clipboard_sync.js';
import {describeUpdate, parseControlMessage} from './control_messages.js';
import {FileTransfers} from './file_transfers.js';
import {InputController} from './input.js';
import {LatencyProbe} from './latency_probe.js';
import {canDecodeH264, RemoteSession} from './session.js';
import {StatsOverlay} from './stats.js';

const $ = (id) => document.getElementById(id);
const kSettingsKey = 'brindle.viewer';
const kStateTexts = {
  connecting: 'Connecting…', connected: 'Connected.', reconnecting: 'Connection lost. Reconnecting…', closed: 'Not connected.',
};

const session = new RemoteSession();
const video = $('screen');
const input = new InputController(video, session);
const overlay = new StatsOverlay($('stats'), session);
const transfers = new FileTransfers({
  stage: $('stage'), hint: $('drop-hint'), pick: $('send-files'), picker: $('file-picker'), panel: $('transfer'),
  progress: $('transfer-progress'), text: $('transfer-text'), cancel: $('transfer-cancel'), downloads: $('downloads'),
}, session, input, say);
const clipboard = new ClipboardSync(session, input);
// What the page has seen, for the person debugging a session (and the tests that drive it).
const viewer = {state: 'closed', messages: [], errors: [], sessionId: () => session.sessionId, session, input, overlay,
  transfers, clipboard};
window.brindleViewer = viewer;
// "?bench": the glass-to-glass probe reads every decoded frame.
if (new URLSearchParams(location.search).has('bench')) {
  viewer.latency = new LatencyProbe(video);
  video.addEventListener('playing', () => viewer.latency.start());
}

let status = null;
let cursorShape = 'default';
let cursorEmbedded = false;

function say(text, isError = false) {
  const line = $('message');
  line.textContent = text;
  line.className = isError ? 'error' : '';
  if (isError) viewer.errors.push(text);
}

function describeStatus(s) {
  if (s.sameDevice) return 'This is the host. Open the share link on another device to see this desktop.';
  if (s.networkError) return `Ready on this network. Tailscale: ${s.networkError}`;
  return s.url ? 'Ready on your tailnet.' : 'Ready.';
}

function firstShareLink(s) {
  if (s.url) return s.url;
  const direct = s.direct;
  if (!direct || !direct.enabled || !Array.isArray(direct.addresses)) return '';
  const address = direct.addresses.find((a) => a.shareUrl || a.url);
  return address ? address.shareUrl || address.url : '';
}

function loadSettings() {
  const defaults = {fps: 60, maxBitrateMbps: 20, showCursor: true, audio: true};
  try {
    return {...defaults, ...JSON.parse(localStorage.getItem(kSettingsKey) || '{}')};
  } catch (error) {
    return defaults;
  }
}

function saveSettings(settings) {
  try { localStorage.setItem(kSettingsKey, JSON.stringify(settings)); } catch (error) { /* private mode */ }
}

function currentSettings() {
  return {
    displayId: $('display').value,
    fps: Number($('fps').value),
    maxBitrateMbps: Number($('bitrate').value),
    showCursor: $('cursor').checked,
    audio: $('sound').checked,
  };
}

// The display asked for by a "/display/{id}" link, else the primary one.
function preferredDisplay(displays) {
  const match = /^\/display\/([^/]+)$/.exec(location.pathname);
  const wanted = match ? decodeURIComponent(match[1]) : '';
  if (wanted && displays.some((d) => d.id === wanted)) return wanted;
  const primary = displays.find((d) => d.primary);
  return (primary || displays[0] || {}).id || '';
}

function showDisplays(displays) {
  const select = $('display');
  const keep = select.value;
  select.replaceChildren(...displays.map((d) => {
    const option = document.createElement('option');
    option.value = d.id;
    option.textContent = `${d.name} (${d.pixelWidth}×${d.pixelHeight}${d.refreshRate ? `, ${d.refreshRate} Hz` : ''})`;
    return option;
  }));
  select.value = displays.some((d) => d.id === keep) ? keep : preferredDisplay(displays);
}

function showStatus(s) {
  status = s;
  if (s.name) {
    $('device-name').textContent = s.name;
    document.title = `${s.name} – Brindle`;
  }
  $('state').textContent = describeStatus(s);
  const link = firstShareLink(s);
  $('share-link').textContent = link || 'Not available';
  $('connections').textContent = String(s.connections || 0);
  showDisplays(Array.isArray(s.displays) ? s.displays : []);
}

async function readStatus() {
  try {
    return await api('GET', '/api/status');
  } catch (error) {
    if (error instanceof HostError && error.authRequired) return null;
    throw error;
  }
}

function showSignIn(message) {
  $('signin').hidden = false;
  $('viewer').hidden = true;
  $('signin-error').textContent = message || '';
  $('passcode').focus();
}

async function signIn(event) {
  event.preventDefault();
  $('signin-error').textContent = '';
  try {
    await api('POST', '/api/auth', {token: $('passcode').value});
    $('passcode').value = '';
    $('signin').hidden = true;
    await begin();
  } catch (error) {
    $('signin-error').textContent = error.message;
  }
}

function applyCursor() {
  video.style.cursor = cursorEmbedded || !$('cursor').checked ? 'none' : cursorShape;
}

async function refreshStatus() {
  const s = await readStatus().catch(() => null);
  if (s) showStatus(s);
}

function onControlMessage(text) {
  viewer.messages.push(text);
  if (viewer.messages.length > 100) viewer.messages.shift();
  const message = parseControlMessage(text);
  if (message.type.startsWith('clipboard-')) clipboard.onHostNotice(message);
  switch (message.type) {
    case 'sas-result':
      say(message.ok ? 'Ctrl+Alt+Del sent.' : 'Ctrl+Alt+Del is not available: the Brindle service is not running on the host.', !message.ok);
      break;
    case 'cursor-shape':
      cursorShape = typeof message.cursor === 'string' ? message.cursor : 'default';
      applyCursor();
      break;
    case 'cursor-embedded':
      cursorEmbedded = message.embedded === true;
      applyCursor();
      break;
    case 'display-configuration-changed':
      say('The host’s displays changed.');
      refreshStatus();
      break;
    case 'direction-switched':
      session.stop();
      say('The other desktop now controls this one; this session has ended.');
      break;
    case 'clipboard-file':
      transfers.offerDownload(message);
      break;
    case 'host-update-state': {
      const line = describeUpdate(message.update);
      if (line) say(line);
      break;
    }
    default:
      break;
  }
}

function onState(state) {
  viewer.state = state;
  $('state').textContent = kStateTexts[state] || state;
  const live = state !== 'closed';
  $('connect').hidden = live;
  $('disconnect').hidden = !live;
  input.enabled = state === 'connected';
  for (const id of ['sas', 'fullscreen', 'pointer-lock', 'keyboard', 'send-files']) $(id).disabled = state !== 'connected';
  if (!input.enabled) input.releaseAll();
}

async function connect() {
  const settings = currentSettings();
  saveSettings(settings);
  say('');
  if (!settings.displayId) {
    say('The host has no display to show.', true);
    return;
  }
  await session.start(settings);
}

function wire() {
  session.addEventListener('state', (e) => onState(e.detail));
  session.addEventListener('message', (e) => onControlMessage(e.detail));
  session.addEventListener('error', (e) => {
    say(e.detail, true);
    if (/^Authentication required/.test(e.detail)) showSignIn(e.detail);
  });
  clipboard.addEventListener('error', (e) => say(e.detail, true));
  clipboard.addEventListener('notice', (e) => say(e.detail));
  session.addEventListener('track', (e) => {
    if (video.srcObject !== e.detail) video.srcObject = e.detail;
  });
  $('signin-form').addEventListener('submit', signIn);
  $('connect').addEventListener('click', connect);
  $('disconnect').addEventListener('click', () => session.stop());
  const change = (fn) => (e) => fn(e).catch((error) => say(error.message, true));
  $('display').addEventListener('change', change(async () => {
    if (!session.sessionId) return;
    try {
      await session.switchDisplay($('display').value);
    } catch (error) {
      $('display').value = session.settings.displayId;  // the session stays where it was
      throw error;
    }
    say('Display switched.');
  }));
  $('fps').addEventListener('change', change(() => session.updateStream({fps: Number($('fps').value)})));
  $('bitrate').addEventListener('change', change(() => session.updateStream({maxBitrateMbps: Number($('bitrate').value)})));
  $('cursor').addEventListener('change', change(async () => {
    applyCursor();
    await session.updateStream({showCursor: $('cursor').checked});
  }));
  $('sound').addEventListener('change', change(async () => {
    video.muted = !$('sound').checked;
    saveSettings(currentSettings());
    if ($('sound').checked) await session.enableAudio();
  }));
  $('sas').addEventListener('click', () => { if (!input.sendCtrlAltDel()) say('Not connected.', true); });
  $('fullscreen').addEventListener('click', change(async () => {
    await $('stage').requestFullscreen();
    if (navigator.keyboard && navigator.keyboard.lock) await navigator.keyboard.lock().catch(() => {});
  }));
  $('pointer-lock').addEventListener('click', () => video.requestPointerLock && video.requestPointerLock());
  $('keyboard').addEventListener('click', () => $('text-entry').focus());
  $('text-entry').addEventListener('beforeinput', (e) => {
    e.preventDefault();
    if (e.inputType === 'insertText' && e.data) input.typeText(e.data);
    else if (e.inputType === 'deleteContentBackward') input.typeKey('Backspace');
    else if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') input.typeKey('Enter');
  });
  $('show-stats').addEventListener('change', () => overlay.show($('show-stats').checked));
  // Sound may only play after a gesture on the page.
  const unmute = () => { video.muted = !$('sound').checked; };
  document.addEventListener('pointerdown', unmute, {once: true});
  document.addEventListener('keydown', unmute, {once: true});
  window.addEventListener('pagehide', () => session.leave());
}

async function begin() {
  let s = window.__brInitialStatus;
  if (!s || typeof s !== 'object' || !s.name) s = await readStatus();
  if (!s) {
    showSignIn('');
    return;
  }
  $('viewer').hidden = false;
  showStatus(s);
  if (s.sameDevice) {
    $('controls').hidden = true;
    return;
  }
  if (!canDecodeH264()) {
    say('This browser cannot decode H.264 video, which the host sends. Open the link in a current Chrome, Edge or Safari.', true);
    $('connect').disabled = true;
    return;
  }
  await connect();
}

function restoreSettings() {
  const settings = loadSettings();
  $('fps').value = String(settings.fps);
  $('bitrate').value = String(settings.maxBitrateMbps);
  if (!$('bitrate').value) $('bitrate').value = '20';
  if (!$('fps').value) $('fps').value = '60';
  $('cursor').checked = settings.showCursor !== false;
  $('sound').checked = settings.audio !== false;
}

restoreSettings();
wire();
onState('closed');
begin().catch((error) => say(error.message, true));
