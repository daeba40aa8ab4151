// The host's clipboard over its routes: text and HTML written with POST "/api/clipboard", large
// texts read with GET, files uploaded into the host's clipboard folder (one transfer id per copy,
// so each copy has a folder of its own there) and then named for the clipboard, and a copied
// file fetched by its download token.
import {api, HostError} from './api.js';
import {topLevelPaths} from './dropped_items.js';
import {newTransferId, uploadEntry} from './upload_request.js';

export async function readHostText() {
  const reply = await api('GET', '/api/clipboard');
  return typeof reply.text === 'string' ? reply.text : '';
}

// payload: {text} or {html, text}.
export async function writeHostText(payload) {
  await api('POST', '/api/clipboard', payload);
}

// The files on the host's clipboard, as a copy there would put them.
export async function writeHostFiles(files) {
  const where = {destination: 'clipboard', transferId: newTransferId()};
  const replies = [];
  for (const file of files) {
    replies.push(await uploadEntry({name: file.name || 'file', relativePath: '', isDirectory: false, file}, where));
  }
  await api('POST', '/api/clipboard', {files: topLevelPaths(replies, 2)});
}

// A file the host's clipboard offers by download token.
export async function downloadHostFile(token) {
  const reply = await fetch(`/api/files/download?token=${encodeURIComponent(token)}`,
                            {credentials: 'same-origin', cache: 'no-store'}).catch(() => null);
  if (!reply) throw new HostError('The host cannot be reached.', 0, null);
  if (!reply.ok) {
    const body = await reply.json().catch(() => ({}));
    throw new HostError(typeof body.error === 'string' ? body.error : `The host answered ${reply.status}.`,
                        reply.status, body);
  }
  return reply.blob();
}
