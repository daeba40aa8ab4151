// One file or folder sent to the host as one streamed POST "/api/files/upload": the body is the
// file's bytes as they are, the rest travels in headers. XMLHttpRequest, because fetch reports no
// upload progress.
import {HostError} from './api.js';

// 1 to 48 of A-Z a-z 0-9 '_' '-': groups the entries of one drop, so that a dropped folder lands
// in one place. Random bytes, as crypto.randomUUID needs a secure context and the Direct Network
// page is plain HTTP.
export function newTransferId() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// entry: {name, relativePath ('' for a lone file), isDirectory, file (null for folders)};
// where: {destination: 'downloads' | 'desktop' | 'folder' | 'clipboard', destinationPath, transferId}.
// Resolves with the host's reply {name, path, destination, size}; rejects with a HostError that
// carries the host's own text. `onProgress(bytesSent)` follows the body; `signal` aborts it, and the
// host then keeps nothing of the file.
export function uploadEntry(entry, where, {onProgress, signal} = {}) {
  return new Promise((resolve, reject) => {
    if (signal && signal.aborted) {
      reject(new HostError('Transfer cancelled.', 0, null));
      return;
    }
    const request = new XMLHttpRequest();
    request.open('POST', '/api/files/upload');
    const headers = {
      'X-Filename': encodeURIComponent(entry.name),
      'X-Entry-Type': entry.isDirectory ? 'directory' : 'file',
      'X-Destination': where.destination,
    };
    if (entry.relativePath) headers['X-Relative-Path'] = encodeURIComponent(entry.relativePath);
    if (where.transferId) headers['X-Transfer-Id'] = where.transferId;
    if (where.destination === 'folder') headers['X-Destination-Path'] = encodeURIComponent(where.destinationPath || '');
    for (const [name, value] of Object.entries(headers)) request.setRequestHeader(name, value);
    request.setRequestHeader('Content-Type', 'application/octet-stream');
    if (onProgress) request.upload.onprogress = (event) => onProgress(event.loaded);
    const abort = () => request.abort();
    if (signal) signal.addEventListener('abort', abort, {once: true});
    const settle = () => { if (signal) signal.removeEventListener('abort', abort); };
    request.onload = () => {
      settle();
      let reply = null;
      try { reply = JSON.parse(request.responseText); } catch (error) { reply = null; }
      if (request.status === 200 && reply) {
        resolve(reply);
        return;
      }
      const message = reply && typeof reply.error === 'string' ? reply.error : `The host answered ${request.status}.`;
      reject(new HostError(message, request.status, reply));
    };
    request.onerror = () => { settle(); reject(new HostError('The host cannot be reached.', 0, null)); };
    request.onabort = () => { settle(); reject(new HostError('Transfer cancelled.', 0, null)); };
    request.send(entry.isDirectory ? null : entry.file);
  });
}
