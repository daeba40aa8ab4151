// The host's texts on the control channel, as plain objects the viewer acts on.

export function parseControlMessage(text) {
  if (text === 'direction-switched') return {type: 'direction-switched'};
  if (text === 'display-configuration-changed') return {type: 'display-configuration-changed'};
  if (!text.startsWith('{')) return {type: 'unknown'};
  try {
    const message = JSON.parse(text);
    return message && typeof message.type === 'string' ? message : {type: 'unknown'};
  } catch (error) {
    return {type: 'unknown'};
  }
}

const kUpdateStates = {
  available: (u) => `Host update ${u.available || ''} available.`,
  downloading: (u) => `Host update downloading (${Math.round((u.progress || 0) * 100)} %).`,
  verifying: () => 'Host update being verified.',
  installing: () => 'Host update installing; the session will reconnect.',
  error: (u) => `Host update failed${u.error ? `: ${u.error}` : '.'}`,
};

// A line about the host's update state, empty when there is nothing to say.
export function describeUpdate(update) {
  const describe = update && kUpdateStates[update.state];
  return describe ? describe(update) : '';
}
