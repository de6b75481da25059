import { describe, expect, it } from 'vitest';

import { confirmDialog, pickPath } from './dialogs';
import { FakeBridge } from './fake';
import { setTransport } from './transport';

describe('confirmDialog', () => {
  it.each([
    ['custom labels, ok chosen', { kind: 'warning' as const, okLabel: '仍要启动', cancelLabel: '取消' }, '仍要启动', true],
    ['custom labels, cancel chosen', { kind: 'warning' as const, okLabel: '仍要启动', cancelLabel: '取消' }, '取消', false],
    ['title only, yes chosen', '提示', 'Yes', true],
    ['title only, no chosen', '提示', 'No', false],
    ['only an ok label: the cancel label defaults to No', { okLabel: '继续' }, 'No', false],
  ])('%s', async (_name, options, answer, expected) => {
    const fake = new FakeBridge({ messageAnswers: [answer] });
    setTransport(fake);
    await expect(confirmDialog('检测到加速器', options)).resolves.toBe(expected);
    const call = fake.messageCalls[0];
    expect(call?.text).toBe('检测到加速器');
    if (typeof options === 'string') {
      expect(call?.options).toEqual({ title: '提示', kind: 'info', okLabel: 'Yes', cancelLabel: 'No' });
    }
  });
});

describe('pickPath', () => {
  it('gives null when the user cancels and asks for a single path', async () => {
    const fake = new FakeBridge({ dialogAnswers: [null] });
    setTransport(fake);
    await expect(pickPath({ directory: true, title: '选择目录' })).resolves.toBeNull();
    expect(fake.dialogCalls).toEqual([{ directory: true, multiple: false, title: '选择目录' }]);
  });

  it('passes filters and returns the chosen file', async () => {
    const fake = new FakeBridge({ dialogAnswers: ['D:/pkg.zip'] });
    setTransport(fake);
    const filters = [{ name: 'Zip', extensions: ['zip'] }];
    await expect(pickPath({ directory: false, filters })).resolves.toBe('D:/pkg.zip');
    expect(fake.dialogCalls[0]).toEqual({ directory: false, multiple: false, filters });
  });
});
