// Display parts shared by the leaderboard and the profile view.

import { formatCount, formatKd } from './labels';

export interface Choice<T extends string> {
  value: T;
  label: string;
}

/** A row of toggle buttons; the chosen one is highlighted and marked as pressed. */
export function ChoiceButtons<T extends string>({
  choices,
  chosen,
  onChoose,
  large = false,
}: {
  choices: readonly Choice<T>[];
  chosen: T;
  onChoose: (value: T) => void;
  large?: boolean;
}) {
  return (
    <>
      {choices.map((c) => (
        <button
          key={c.value}
          type="button"
          aria-pressed={chosen === c.value}
          onClick={() => onChoose(c.value)}
          className={`rounded-lg border ${large ? 'px-4 py-2 text-sm' : 'px-3 py-1.5 text-xs'} ${
            chosen === c.value
              ? 'border-[#5b8def] bg-[#5b8def]/15 text-white'
              : 'border-white/10 text-(--text-tertiary) hover:bg-white/5'
          }`}
        >
          {c.label}
        </button>
      ))}
    </>
  );
}

export const thLeft = 'px-3 py-2 text-left font-normal whitespace-nowrap';
const thRight = 'px-3 py-2 text-right font-normal whitespace-nowrap';

/** A player's name in a table: cut with an ellipsis, the whole name in its title. */
export function NameCell({ name, testId }: { name: string | undefined; testId?: string }) {
  return (
    <span className="block max-w-40 truncate" title={name} data-testid={testId}>
      {name}
    </span>
  );
}
const tdNum = 'px-3 py-2 text-right whitespace-nowrap tabular-nums';

/** The head cells of the three number columns. */
export function StatHeadCells() {
  return (
    <>
      <th className={thRight}>击杀</th>
      <th className={thRight}>死亡</th>
      <th className={thRight}>K/D</th>
    </>
  );
}

/** Kills in green, deaths in dimmed red, K/D with two decimals. */
export function StatCells({ kills, deaths, kd }: { kills: unknown; deaths: unknown; kd: unknown }) {
  return (
    <>
      <td className={`${tdNum} text-emerald-400`}>{formatCount(kills)}</td>
      <td className={`${tdNum} text-red-400/70`}>{formatCount(deaths)}</td>
      <td className={`${tdNum} font-medium`}>{formatKd(kd)}</td>
    </>
  );
}

export function NoData() {
  return <div className="py-6 text-center text-sm text-(--text-tertiary)">暂无数据</div>;
}
