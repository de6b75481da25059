/** The first character of a player name, upper-cased; empty for no name. */
export function nameInitial(name: unknown): string {
  if (typeof name !== 'string') return '';
  const first = Array.from(name)[0];
  return first ? first.toUpperCase() : '';
}

/** The player name of a user record, or the empty text when it has none. */
export function playerName(user: { player_name?: unknown } | null): string {
  return user && typeof user.player_name === 'string' ? user.player_name : '';
}
