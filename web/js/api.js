// The host's HTTP API from the page's own origin. Failures carry the host's own error text.

export class HostError extends Error {
  constructor(message, status, body) {
    super(message);
    this.status = status;
    this.body = body || {};
  }
  get authRequired() { return this.body.authRequired === true || this.status === 401; }
}

export async function api(method, path, body, options = {}) {
  const init = {method, credentials: 'same-origin', cache: 'no-store', keepalive: options.keepalive === true};
  if (body !== undefined) {
    init.headers = {'Content-Type': 'application/json'};
    init.body = JSON.stringify(body);
  }
  let reply;
  try {
    reply = await fetch(path, init);
  } catch (error) {
    throw new HostError('The host cannot be reached.', 0, null);
  }
  const text = await reply.text();
  let json = null;
  try { json = text ? JSON.parse(text) : {}; } catch (error) { json = null; }
  if (!reply.ok) {
    const message = json && typeof json.error === 'string' ? json.error : `The host answered ${reply.status}.`;
    throw new HostError(message, reply.status, json);
  }
  return json || {};
}
