// The host's input records: small little-endian binary messages, one per data-channel message.
// Positions are fractions of the shown display scaled to 0..65535.

export const kMove = 1;
export const kButtonDown = 2;
export const kButtonUp = 3;
export const kWheel = 4;
export const kKeyDown = 5;
export const kKeyUp = 6;

// Fraction (0..1, clamped) of the display as the 16-bit coordinate of a record.
export function toCoordinate(fraction) {
  if (!Number.isFinite(fraction)) return 0;
  return Math.round(Math.min(1, Math.max(0, fraction)) * 65535);
}

export function moveRecord(x, y, seq) {
  const view = new DataView(new ArrayBuffer(10));
  view.setUint8(0, kMove);
  view.setUint16(2, toCoordinate(x), true);
  view.setUint16(4, toCoordinate(y), true);
  view.setUint32(6, seq >>> 0, true);
  return view.buffer;
}

// Browser button numbering: 0 main, 1 auxiliary, 2 secondary, 3 back, 4 forward.
export function buttonRecord(down, button, x, y, seq) {
  const view = new DataView(new ArrayBuffer(11));
  view.setUint8(0, down ? kButtonDown : kButtonUp);
  view.setUint8(2, button);
  view.setUint16(3, toCoordinate(x), true);
  view.setUint16(5, toCoordinate(y), true);
  view.setUint32(7, seq >>> 0, true);
  return view.buffer;
}

// Wheel deltas in pixels (positive dy scrolls down); moves to (x, y) first when moveFirst.
export function wheelRecord(dx, dy, x, y, moveFirst) {
  const view = new DataView(new ArrayBuffer(15));
  view.setUint8(0, kWheel);
  view.setUint8(2, moveFirst ? 2 : 0);
  view.setUint16(3, toCoordinate(x), true);
  view.setUint16(5, toCoordinate(y), true);
  view.setFloat32(7, dx, true);
  view.setFloat32(11, dy, true);
  return view.buffer;
}

// A KeyboardEvent.code name; null when it cannot travel (empty, too long or not ASCII).
export function keyRecord(down, code) {
  if (typeof code !== 'string' || code.length < 1 || code.length > 255 || !/^[\x20-\x7e]+$/.test(code)) return null;
  const bytes = new Uint8Array(4 + code.length);
  bytes[0] = down ? kKeyDown : kKeyUp;
  bytes[3] = code.length;
  for (let i = 0; i < code.length; ++i) bytes[4 + i] = code.charCodeAt(i);
  return bytes.buffer;
}

// Wheel deltas in pixels whatever the event's unit.
export function wheelPixels(event) {
  const scale = event.deltaMode === 1 ? 40 : event.deltaMode === 2 ? 800 : 1;
  return {dx: event.deltaX * scale, dy: event.deltaY * scale};
}
