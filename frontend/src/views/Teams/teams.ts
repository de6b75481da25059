// Team records as the list answer gives them, and the tests the cards use.

export interface TeamMember {
  player_id?: unknown;
  player_name?: string;
  role?: string;
  kd?: unknown;
}

export interface Team {
  id?: string | number;
  status?: string;
  created_at?: unknown;
  creator?: { player_id?: unknown } | null;
  members?: TeamMember[] | null;
  slots_remaining?: number;
}

/** Exact equality of two JSON values (a number never equals a text); absent values match nothing. */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === undefined || a === null || b === undefined || b === null) return false;
  if (typeof a !== 'object' || typeof b !== 'object') return a === b;
  return JSON.stringify(a) === JSON.stringify(b);
}

export const statusBadges: Readonly<Record<string, { text: string; className: string }>> = {
  open: { text: '招募中', className: 'bg-emerald-500/15 text-emerald-300' },
  full: { text: '已满', className: 'bg-[#5b8def]/15 text-[#9dbaf5]' },
  cancelled: { text: '已取消', className: 'bg-white/8 text-(--text-tertiary)' },
  expired: { text: '已过期', className: 'bg-white/8 text-(--text-tertiary)' },
};

const clock = new Intl.DateTimeFormat('zh-CN', { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });

/** The creation time as the local time of day; "—" when the value cannot be read. */
export function timeOfDay(value: unknown): string {
  if (typeof value !== 'string' && typeof value !== 'number') return '—';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '—' : clock.format(date);
}
